/*
 * Goes through the runs by first address, keeps those that still reach past the start of the next,
 * and compares the bytes of each overlapping pair a chunk at a time. The bytes come from reading
 * the inputs again, each side of a pair through its own reader and buffer. The first byte that
 * differs ends the work with an error naming both places.
 */
#include "conversion/jobs/import/image_conflicts.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "conversion/jobs/import/run_reading.h"

namespace vexmora::import_internal {
namespace {

// However long an overlap is, the bytes_ of a side never grow past this.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// One side of an overlap, a chunk at a time: its bytes, and the record each came from.
class Side {
 public:
  Side(const std::vector<ImportInput>& inputs, std::size_t buffer_size) : reading_(inputs, buffer_size) {}

  const std::uint8_t* Read(const ImageRun& run, AddressRange chunk) {
    bytes_.resize(static_cast<std::size_t>(chunk.size()));
    pieces_.clear();
    first_ = chunk.first;
    // The copy is unchecked and LineOf searches by address, so the pieces must lie inside the
    // chunk and come in ascending order.
    reading_.Read(run, chunk, [this](const RunPiece& piece) {
      std::memcpy(bytes_.data() + (piece.address - first_), piece.data, piece.size);
      pieces_.push_back({piece.address, piece.line});
    });
    return bytes_.data();
  }
  // The line of the record that gave the byte at `address`.
  std::uint64_t LineOf(std::uint64_t address) const {
    // The piece holding an address is the last that begins at or below it: with pieces at 100, 110
    // and 120, address 115 finds 120 and steps back to 110. The address must be in the chunk read
    // last.
    const auto at = std::upper_bound(pieces_.begin(), pieces_.end(), address,
                                     [](std::uint64_t a, const Piece& piece) { return a < piece.address; });
    return std::prev(at)->line;
  }

 private:
  struct Piece {
    std::uint64_t address;
    std::uint64_t line;
  };
  RunReading reading_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Piece> pieces_;
  std::uint64_t first_ = 0;
};

class Conflicts {
 public:
  Conflicts(const std::vector<ImageRun>& runs, const std::vector<ImportInput>& inputs, std::size_t buffer_size)
      : runs_(runs), inputs_(inputs), earlier_(inputs, buffer_size), later_(inputs, buffer_size) {}

  // Run `a` goes through earlier_ and `b` through later_, so when a chunk differs both sides still
  // hold its pieces for Refuse to look up.
  void Compare(std::size_t a, std::size_t b, AddressRange overlap) {
    for (std::uint64_t first = overlap.first; first < overlap.end; first += kChunk) {
      const AddressRange chunk = {first, std::min(overlap.end, first + kChunk)};
      const std::uint8_t* x = earlier_.Read(runs_[a], chunk);
      const std::uint8_t* y = later_.Read(runs_[b], chunk);
      const std::size_t size = static_cast<std::size_t>(chunk.size());
      if (std::memcmp(x, y, size) == 0) continue;
      const std::size_t at = static_cast<std::size_t>(std::mismatch(x, x + size, y).first - x);
      Refuse(a, b, chunk.first + at, x[at], y[at]);
    }
  }

 private:
  std::string Place(std::size_t run, const Side& side, std::uint64_t address) const {
    const ImportInput& input = inputs_[runs_[run].input];
    // A binary has no lines, so the offset from its load address stands in: address 1010 of an
    // input placed at 1000 is its byte 10.
    if (input.format == ImageFormat::kBinary) {
      return Quoted(input.path) + " (its byte " + Grouped(address - input.address) + ")";
    }
    return Quoted(input.path) + " line " + std::to_string(side.LineOf(address));
  }

  [[noreturn]] void Refuse(std::size_t a, std::size_t b, std::uint64_t address, std::uint8_t x, std::uint8_t y) const {
    throw FileError(Place(a, earlier_, address) + " and " + Place(b, later_, address) + " both write " +
                        HexDigits(address, 8) + ", with other bytes (" + HexDigits(x, 2) + " and " + HexDigits(y, 2) +
                        ")",
                    inputs_[runs_[b].input].path);
  }

  const std::vector<ImageRun>& runs_;
  const std::vector<ImportInput>& inputs_;
  Side earlier_;
  Side later_;
};

}  // namespace

void CheckConflicts(const std::vector<ImageRun>& runs, const std::vector<std::size_t>& order,
                    const std::vector<ImportInput>& inputs, std::size_t buffer_size) {
  Conflicts conflicts(runs, inputs, buffer_size);
  std::vector<std::size_t> open;  // runs that reach past the first address of the next
  for (const std::size_t run : order) {
    const AddressRange range = runs[run].range;
    // The runs after this one start no lower, so one that ends at or before this start can overlap
    // none of them.
    std::erase_if(open, [&](std::size_t other) { return runs[other].range.end <= range.first; });
    for (const std::size_t other : open) {
      const AddressRange overlap = runs[other].range.Intersection(range);
      if (!overlap.empty()) conflicts.Compare(other, run, overlap);
    }
    open.push_back(run);
  }
}

}  // namespace vexmora::import_internal
