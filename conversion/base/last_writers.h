// Inside the library: which run of records wrote each address last, where later runs write
// over earlier ones, for the jobs that read a file's bytes again by address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

#include "conversion/base/address_range.h"

namespace vexmora {

class LastWriters {
 public:
  struct Stretch {
    std::uint64_t end;
    std::size_t run;
  };

  // Run `run` writes `range`, over whatever the runs before it wrote there.
  void Write(AddressRange range, std::size_t run) {
    const auto [first, end] = range;
    auto at = image_.lower_bound(first);
    if (at != image_.begin()) {
      const auto before = std::prev(at);
      if (before->second.end > first) {
        const Stretch rest = before->second;
        before->second.end = first;
        if (rest.end > end) image_.emplace(end, rest);
      }
    }
    while (at != image_.end() && at->first < end) {
      if (at->second.end > end) {
        const Stretch rest = at->second;
        image_.erase(at);
        image_.emplace(end, rest);
        break;
      }
      at = image_.erase(at);
    }
    image_.emplace(first, Stretch{end, run});
  }

  // By first address, each with its end and the run whose bytes stand there.
  const std::map<std::uint64_t, Stretch>& stretches() const noexcept { return image_; }

 private:
  std::map<std::uint64_t, Stretch> image_;
};

}  // namespace vexmora
