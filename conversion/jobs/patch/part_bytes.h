// The bytes a --part change gives for the part being read, as the split writes the part's
// data: held against each S3 record's bytes as they come, and put in place of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/format/records.h"
#include "conversion/jobs/patch/change_sources.h"

namespace vexmora::patch_internal {

class PartBytes {
 public:
  PartBytes(SourceReader& reader, const std::vector<Source>& sources, std::size_t window)
      : reader_(reader), sources_(sources), window_(window) {}

  // The change that gives the part now read, or kNoChange.
  std::size_t change() const noexcept { return change_; }
  void Start(std::size_t change) noexcept { change_ = change; }
  // Read to its end, and no longer than it was.
  void Close() {
    reader_.Close(change_);
    change_ = kNoChange;
  }

  // The part's data bytes before the record being read.
  std::uint64_t stream() const noexcept { return stream_; }
  void Passed(std::uint64_t bytes) noexcept { stream_ += bytes; }
  void Restart() noexcept { stream_ = 0; }

  // A line starts; where `compare`, an S3 record of a part that changes, its pairs are held
  // against the part's bytes as they are fed.
  void StartLine(bool compare) {
    if (compare) reader_.Keep(change_, stream_);
    differs_ = false;
    line_bytes_ = 0;
    pairs_.Reset();
  }
  void Feed(std::string_view text) { pairs_.Feed(text); }
  // Some byte of the line fed differs from the part's.
  bool differs() const noexcept { return differs_; }

  // A record's `size` data bytes, the same as the part's at its place.
  bool Same(const char* data, std::size_t size) {
    const std::uint64_t part = sources_[change_].size;
    if (stream_ >= part) return true;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, part - stream_));
    reader_.Keep(change_, stream_);
    return std::memcmp(data, reader_.At(change_, stream_, n), n) == 0;
  }
  // The part's bytes in place of the record's `data`, as far as the part reaches.
  void CopyOver(std::string& data) {
    const std::uint64_t part = sources_[change_].size;
    if (stream_ >= part) return;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), part - stream_));
    std::memcpy(data.data(), reader_.At(change_, stream_, n), n);
  }

 private:
  // The split's bytes of the record, as they come.
  void AppendPairs(const char* hex, std::size_t pairs) {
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

  SourceReader& reader_;
  const std::vector<Source>& sources_;
  std::size_t window_;
  std::size_t change_ = kNoChange;
  std::uint64_t stream_ = 0;

  // The line being compared.
  bool differs_ = false;
  std::uint64_t line_bytes_ = 0;
  HexPairStream<PairsTo<&PartBytes::AppendPairs>> pairs_{{this}};
  std::string scratch_;
};

}  // namespace vexmora::patch_internal
