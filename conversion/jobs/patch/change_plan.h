// The changes asked for, by address and by part, and what is refused of them: two that
// change one address, an address no record holds, a part the file does not have or of
// another length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/patch.h"
#include "conversion/jobs/patch/change_sources.h"

namespace vexmora::patch_internal {

// A change's place in the order given, and the addresses it reaches.
struct Reach {
  AddressRange bytes;
  std::size_t change;
};

// Of --at changes by address, the first that ends past `address`.
inline std::vector<Reach>::const_iterator FirstReaching(const std::vector<Reach>& at, std::uint64_t address) {
  return std::upper_bound(at.begin(), at.end(), address,
                          [](std::uint64_t a, const Reach& reach) { return a < reach.bytes.end; });
}

// Calls `take(index, piece)` for each --at change of `at` (by address) that gives bytes in
// `bytes`, with its index in `at` and the addresses it gives there.
template <typename Take>
void ForEachReaching(const std::vector<Reach>& at, const AddressRange& bytes, Take take) {
  for (auto it = FirstReaching(at, bytes.first); it != at.end() && it->bytes.first < bytes.end; ++it) {
    take(static_cast<std::size_t>(it - at.begin()), bytes.Intersection(it->bytes));
  }
}

class ChangePlan {
 public:
  // Refuses a header block of another size, two changes of one part, and two --at changes
  // of one address. `crc_change`: the --at change that writes a CRC's value, or kNoChange.
  ChangePlan(const std::vector<PatchChange>& changes, const std::vector<Source>& sources,
             const std::optional<std::string>& header, const std::string& path, std::size_t crc_change = kNoChange);

  // The --at changes that give bytes, by address; each starts at its change's address.
  const std::vector<Reach>& at() const noexcept { return at_; }
  // The change that gives part `number`'s bytes, or kNoChange.
  std::size_t PartChange(unsigned number) const {
    const auto it = parts_.find(number);
    return it == parts_.end() ? kNoChange : it->second;
  }
  // Some --at change gives a byte of `bytes`.
  bool AtReaches(const AddressRange& bytes) const {
    const auto it = FirstReaching(at_, bytes.first);
    return !bytes.empty() && it != at_.end() && it->bytes.first < bytes.end;
  }

  // As the reading finds them: what a record holds of the --at change at(at_index) ...
  void Covered(std::size_t at_index, const AddressRange& bytes) {
    Cover& cover = covered_[at_index];
    if (cover.open.empty() || cover.open.Touches(bytes)) {
      cover.open = cover.open.empty() ? bytes : cover.open.Hull(bytes);
    } else {
      cover.rest.Add(cover.open);
      cover.open = bytes;
    }
  }
  // ... the addresses part change `change` writes ...
  void PartWrote(std::size_t change, const AddressRange& bytes) {
    if (!part_reach_.empty() && part_reach_.back().bytes.end == bytes.first && part_reach_.back().change == change) {
      part_reach_.back().bytes.end = bytes.end;
    } else {
      part_reach_.push_back({bytes, change});
    }
  }
  // ... and a part read to its end, `bytes` of data: refused where its change gives another
  // number of bytes.
  void PartRead(unsigned number, std::size_t change, std::uint64_t bytes);

  // Once the file is read, of `parts` parts: what was asked and cannot be done.
  void CheckAll(unsigned parts);

 private:
  // What records hold of an --at change: the stretch that the latest records go on, joined
  // as they come, and the rest.
  struct Cover {
    AddressRange open;
    AddressSet rest;
  };

  [[noreturn]] void Overlap(const Reach& x, const Reach& y, std::uint64_t address) const;
  void CheckCovered(std::size_t at_index);
  void CheckOverlaps() const;

  const std::vector<PatchChange>& changes_;
  const std::vector<Source>& sources_;
  const std::string& path_;
  std::size_t crc_change_;
  std::vector<Reach> at_;
  std::vector<Cover> covered_;             // per --at change
  std::map<unsigned, std::size_t> parts_;  // the --part changes by part number
  std::vector<Reach> part_reach_;          // joined where one goes on from the one before
  std::vector<unsigned> done_parts_;
};

}  // namespace vexmora::patch_internal
