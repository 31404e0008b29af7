#include "conversion/jobs/patch/changed_image.h"

#include <algorithm>
#include <limits>

#include "conversion/base/error.h"
#include "conversion/format/records.h"
#include "conversion/jobs/patch/crc_image.h"

namespace vexmora::patch_internal {

ChangedImage::ChangedImage(const SecondReading& plan)
    : plan_(plan), sources_(*plan.sources, plan.window), walker_(plan.path, plan.buffer_size, *this) {
  cursors_.reserve(plan_.runs.size());
  for (const RecordRun& run : plan_.runs) {
    cursors_.push_back({run.changed_line, run.changed.first, 0, run.changed_line_number});
  }
}

bool ChangedImage::Next(Stretch& stretch) {
  while (next_piece_ == pieces_.size()) {
    pieces_.clear();
    before_.clear();
    after_.clear();
    next_piece_ = 0;
    if (!walker_.walking()) {
      if (next_segment_ == plan_.segments.size()) {
        sources_.CloseAll();
        return false;
      }
      Start(plan_.segments[next_segment_++]);
    }
    try {
      if (!walker_.ReadPiece()) ThrowChanged(plan_.path);  // the first reading met the records
    } catch (TextError& error) {
      // A pair that is no hex, where every byte is read: said of its line.
      if (error.place().line == 0) error.set_line(walker_.line());
      throw;
    }
  }
  const Piece& piece = pieces_[next_piece_++];
  stretch = {piece.address, piece.size, before_.data() + piece.at, after_.data() + piece.at};
  return true;
}

void ChangedImage::Start(const Segment& segment) {
  run_ = segment.run;
  // A segment ends where its bytes do, however many of the run's records that takes.
  const bool reached = walker_.Start(plan_.runs[segment.run].kind, cursors_[segment.run], segment.bytes,
                                     std::numeric_limits<std::uint64_t>::max());
  if (!reached) ThrowChanged(plan_.path);
}

void ChangedImage::Pairs(const char* hex, std::uint64_t address, std::size_t pairs) {
  const AddressRange bytes = AddressRange::Sized(address, pairs);
  const RecordRun& run = plan_.runs[run_];
  if (plan_.every_byte) {
    AddEvery(hex, bytes, run);
    return;
  }
  if (run.part_change != kNoChange) {
    Add(hex, bytes, run.part_change, run.stream + (bytes.first - run.addresses.first));
    return;
  }
  const std::vector<Reach>& at = *plan_.at;
  ForEachReaching(at, bytes, [&](std::size_t index, const AddressRange& piece) {
    Add(hex + 2 * (piece.first - bytes.first), piece, at[index].change, piece.first - at[index].bytes.first);
  });
}

void ChangedImage::Add(const char* hex, const AddressRange& bytes, std::size_t source, std::uint64_t offset) {
  const auto size = static_cast<std::size_t>(bytes.size());
  const std::size_t at = before_.size();
  before_.resize(at + size);
  DecodeHexPairs(hex, size, reinterpret_cast<std::uint8_t*>(before_.data() + at));
  for (std::size_t done = 0; done < size;) {
    const std::size_t step = std::min(size - done, plan_.window / 2);
    after_.append(sources_.At(source, offset + done, step), step);
    done += step;
  }
  pieces_.push_back({bytes.first, size, at});
}

void ChangedImage::AddEvery(const char* hex, const AddressRange& bytes, const RecordRun& run) {
  const auto size = static_cast<std::size_t>(bytes.size());
  const std::size_t at = before_.size();
  before_.resize(at + size);
  DecodeHexPairs(hex, size, reinterpret_cast<std::uint8_t*>(before_.data() + at));
  after_.append(before_, at, size);
  Overlay(after_.data() + at, bytes, run.part_change, run.stream + (bytes.first - run.addresses.first),
          {*plan_.sources, *plan_.at, sources_, plan_.window});
  pieces_.push_back({bytes.first, size, at});
}

}  // namespace vexmora::patch_internal
