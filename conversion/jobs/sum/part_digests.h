// A part's data bytes, as the split would write them, into a stream of digest lanes: the
// part sink of the split's reading (GroupReading), and of a stretch read again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/format/records.h"
#include "conversion/jobs/sum/digest_lanes.h"

namespace vexmora::sum_internal {

class PartDigests {
 public:
  // Each part opened gets its byte count in `sizes`.
  PartDigests(DigestLanes& lanes, std::vector<std::uint64_t>& sizes) : lanes_(lanes), sizes_(sizes) {}

  void Open(const std::string&) {
    lanes_.Open();
    sizes_.push_back(0);
  }
  void FirstData(const std::string&) {}
  void Close(const std::string&) {}
  void AppendPairs(const char* hex, std::size_t pairs) {
    while (pairs > 0) {
      const std::span<std::uint8_t> room = lanes_.Room();
      const std::size_t chunk = std::min(pairs, room.size());
      DecodeHexPairs(hex, chunk, room.data());
      lanes_.Advance(chunk);
      sizes_.back() += chunk;
      hex += 2 * chunk;
      pairs -= chunk;
    }
  }
  void RecordTaken() {}
  // As many as the block has room for; a record that would not fit goes the general way.
  Record64Run AppendRecord64Run(std::string_view text) {
    const std::span<std::uint8_t> room = lanes_.Room();
    const std::size_t most = room.size() / kMaxRecordData;
    if (most == 0) return {};
    const Record64Run run = DecodeRecord64Run(text.data(), text.size(), most, room.data());
    lanes_.Advance(run.records * kMaxRecordData);
    sizes_.back() += run.records * kMaxRecordData;
    return run;
  }
  void Abandon() noexcept {}

 private:
  DigestLanes& lanes_;
  std::vector<std::uint64_t>& sizes_;
};

}  // namespace vexmora::sum_internal
