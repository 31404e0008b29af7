#include "conversion/jobs/patch/part_bytes.h"

#include <algorithm>
#include <cstring>

namespace vexmora::patch_internal {

void PartBytes::AppendPairs(const char* hex, std::size_t pairs) {
  if (pairs == 0) return;
  scratch_.resize(pairs);
  DecodeHexPairs(hex, pairs, reinterpret_cast<std::uint8_t*>(scratch_.data()));
  const std::uint64_t at = stream_ + line_bytes_;
  line_bytes_ += pairs;
  const std::uint64_t part = sources_[change_].size;
  if (differs_ || at >= part) return;  // a part file too short is refused at the part's end
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(pairs, part - at));
  for (std::size_t done = 0; done < size && !differs_;) {
    const std::size_t step = std::min(size - done, window_ / 2);
    differs_ = std::memcmp(scratch_.data() + done, reader_.At(change_, at + done, step), step) != 0;
    done += step;
  }
}

bool PartBytes::Same(const char* data, std::size_t size) {
  const std::uint64_t part = sources_[change_].size;
  if (stream_ >= part) return true;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, part - stream_));
  reader_.Keep(change_, stream_);
  return std::memcmp(data, reader_.At(change_, stream_, n), n) == 0;
}

void PartBytes::CopyOver(std::string& data) {
  const std::uint64_t part = sources_[change_].size;
  if (stream_ >= part) return;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), part - stream_));
  std::memcpy(data.data(), reader_.At(change_, stream_, n), n);
}

}  // namespace vexmora::patch_internal
