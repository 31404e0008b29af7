#include "conversion/jobs/patch/crc_image.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/error.h"
#include "conversion/format/records.h"
#include "conversion/jobs/patch/changed_image.h"

namespace vexmora::patch_internal {
namespace {

// Bytes waiting for the digest at most, but for a piece of a line longer than that.
constexpr std::size_t kWaiting = std::size_t{256} << 10;

// `size` bytes of source `source` from `offset` into `out`, half a window at a time.
void CopyFrom(char* out, std::size_t size, std::size_t source, std::uint64_t offset, const NewBytes& from) {
  for (std::size_t done = 0; done < size;) {
    const std::size_t step = std::min(size - done, from.window / 2);
    std::memcpy(out + done, from.reader.At(source, offset + done, step), step);
    done += step;
  }
}

}  // namespace

void Overlay(char* bytes, const AddressRange& addresses, std::size_t part, std::uint64_t part_offset,
             const NewBytes& from) {
  if (part != kNoChange && part_offset < from.sources[part].size) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(addresses.size(), from.sources[part].size - part_offset));
    CopyFrom(bytes, size, part, part_offset, from);
  }
  ForEachReaching(from.at, addresses, [&](std::size_t index, const AddressRange& piece) {
    CopyFrom(bytes + (piece.first - addresses.first), static_cast<std::size_t>(piece.size()), from.at[index].change,
             piece.first - from.at[index].bytes.first, from);
  });
}

std::string ValueBytes(const PatchCrc& crc, const DigestValue& value) {
  std::string bytes(reinterpret_cast<const char*>(value.bytes), value.size);
  if (crc.algorithm != Algorithm::kSha256 && !crc.big_endian) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

CrcImage::CrcImage(const PatchCrc& crc, const std::vector<Source>& sources, const std::vector<Reach>& at,
                   std::size_t window)
    : crc_(crc), sources_(sources), at_(at), window_(window), reader_(sources, window), over_(crc.over),
      digest_(crc.algorithm), next_(crc.over.first) {}

void CrcImage::Bytes(const std::uint8_t* bytes, std::uint64_t address, std::size_t size) {
  const AddressRange piece = AddressRange::Sized(address, size).Intersection(over_);
  char* room = nullptr;
  if (Room(piece, room)) std::memcpy(room, bytes + (piece.first - address), static_cast<std::size_t>(piece.size()));
}

void CrcImage::Pairs(const char* hex, std::uint64_t address, std::size_t pairs, std::size_t part,
                     std::uint64_t part_offset) {
  const AddressRange piece = AddressRange::Sized(address, pairs).Intersection(over_);
  char* room = nullptr;
  if (!Room(piece, room)) return;
  DecodeHexPairs(hex + 2 * (piece.first - address), static_cast<std::size_t>(piece.size()),
                 reinterpret_cast<std::uint8_t*>(room));
  Overlay(room, piece, part, part_offset + (piece.first - address), {sources_, at_, reader_, window_});
}

bool CrcImage::Room(const AddressRange& piece, char*& room) {
  if (piece.empty() || !in_order_) return false;
  if (piece.first < next_) {
    // A record over bytes already taken, or below them: only a reading by address can tell.
    in_order_ = false;
    return false;
  }
  const auto size = static_cast<std::size_t>(piece.size());
  if (piece.first > next_ || waiting_.size() + size > kWaiting) Flush();
  if (piece.first > next_) digest_.UpdateFill(crc_.fill, piece.first - next_);
  const std::size_t at = waiting_.size();
  waiting_.resize(at + size);
  room = waiting_.data() + at;
  next_ = piece.end;
  image_bytes_ += size;
  return true;
}

void CrcImage::Flush() {
  digest_.Update({reinterpret_cast<const std::uint8_t*>(waiting_.data()), waiting_.size()});
  waiting_.clear();
}

CrcImage::Value CrcImage::Finish(const std::string& path, std::size_t buffer_size) {
  reader_.CloseAll();
  Value found;
  if (!in_order_) {
    digest_ = Digest(crc_.algorithm);
    next_ = over_.first;
    image_bytes_ = 0;
    waiting_.clear();
    in_order_ = true;
    SecondReading plan;
    plan.path = path;
    plan.buffer_size = buffer_size;
    plan.window = window_;
    plan.sources = &sources_;
    plan.at = &at_;
    plan.runs = runs_.TakeRuns();
    for (Segment segment : FindSegments(plan.runs)) {
      segment.bytes = segment.bytes.Intersection(over_);
      if (!segment.bytes.empty()) plan.segments.push_back(segment);
    }
    plan.every_byte = true;
    try {
      ChangedImage image(plan);
      Stretch stretch;
      char* room = nullptr;
      while (image.Next(stretch)) {
        if (stretch.size == 0) continue;
        // The segments come by address.
        if (!Room(AddressRange::Sized(stretch.address, stretch.size), room)) ThrowChanged(path);
        std::memcpy(room, stretch.after, stretch.size);
      }
    } catch (FileError& error) {
      // A failure of the file read again names it, and keeps where in its text.
      if (error.path().empty()) error.set_path(path);
      throw;
    }
  }
  Flush();
  digest_.UpdateFill(crc_.fill, over_.end - next_);
  found.value = digest_.Finish();
  found.image_bytes = image_bytes_;
  return found;
}

}  // namespace vexmora::patch_internal
