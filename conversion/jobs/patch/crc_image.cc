#include "conversion/jobs/patch/crc_image.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/error.h"
#include "conversion/format/records.h"
#include "conversion/jobs/patch/changed_image.h"

namespace vexmora::patch_internal {
namespace {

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

void CrcImage::Bytes(const std::uint8_t* bytes, std::uint64_t address, std::size_t size, std::size_t part,
                     std::uint64_t part_offset) {
  const AddressRange piece = AddressRange::Sized(address, size).Intersection(over_);
  if (piece.empty() || !in_order_) return;
  const auto skipped = static_cast<std::size_t>(piece.first - address);
  scratch_.assign(reinterpret_cast<const char*>(bytes) + skipped, static_cast<std::size_t>(piece.size()));
  Patched(piece, address, part, part_offset);
}

void CrcImage::Pairs(const char* hex, std::uint64_t address, std::size_t pairs, std::size_t part,
                     std::uint64_t part_offset) {
  const AddressRange piece = AddressRange::Sized(address, pairs).Intersection(over_);
  if (piece.empty() || !in_order_) return;
  scratch_.resize(static_cast<std::size_t>(piece.size()));
  DecodeHexPairs(hex + 2 * (piece.first - address), scratch_.size(), reinterpret_cast<std::uint8_t*>(scratch_.data()));
  Patched(piece, address, part, part_offset);
}

void CrcImage::Patched(const AddressRange& piece, std::uint64_t address, std::size_t part, std::uint64_t part_offset) {
  if (piece.first < next_) {
    // A record over bytes already digested, or below them: only a reading by address can tell.
    in_order_ = false;
    return;
  }
  Overlay(scratch_.data(), piece, part, part_offset + (piece.first - address), {sources_, at_, reader_, window_});
  Take(scratch_.data(), piece.first, scratch_.size());
}

void CrcImage::Take(const char* bytes, std::uint64_t address, std::size_t size) {
  digest_.UpdateFill(crc_.fill, address - next_);
  digest_.Update({reinterpret_cast<const std::uint8_t*>(bytes), size});
  next_ = address + size;
  image_bytes_ += size;
}

CrcImage::Value CrcImage::Finish(const std::string& path, std::size_t buffer_size) {
  reader_.CloseAll();
  Value found;
  if (!in_order_) {
    found.read_again = true;
    digest_ = Digest(crc_.algorithm);
    next_ = over_.first;
    image_bytes_ = 0;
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
      while (image.Next(stretch)) {
        if (stretch.address < next_) ThrowChanged(path);  // the segments come by address
        Take(stretch.after, stretch.address, stretch.size);
      }
    } catch (FileError& error) {
      // A failure of the file read again names it, and keeps where in its text.
      if (error.path().empty()) error.set_path(path);
      throw;
    }
  }
  digest_.UpdateFill(crc_.fill, over_.end - next_);
  found.value = digest_.Finish();
  found.image_bytes = image_bytes_;
  return found;
}

}  // namespace vexmora::patch_internal
