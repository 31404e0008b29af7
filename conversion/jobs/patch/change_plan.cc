#include "conversion/jobs/patch/change_plan.h"

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "conversion/jobs/patch/changes_given.h"

namespace vexmora::patch_internal {
namespace {

bool ByFirst(const Reach& x, const Reach& y) { return x.bytes.first < y.bytes.first; }

}  // namespace

ChangePlan::ChangePlan(const std::vector<PatchChange>& changes, const std::vector<Source>& sources,
                       const std::optional<std::string>& header, const std::string& path, std::size_t crc_change)
    : changes_(changes), sources_(sources), path_(path), crc_change_(crc_change) {
  CheckHeaderBlock(header, path_);
  for (std::size_t i = 0; i < changes_.size(); ++i) {
    const PatchChange& change = changes_[i];
    if (change.kind == PatchChange::Kind::kAt) {
      if (sources_[i].size == 0) continue;
      at_.push_back({AddressRange::Sized(change.address, sources_[i].size), i});
      covered_.emplace_back();
    } else if (change.kind == PatchChange::Kind::kPart) {
      if (parts_.contains(change.part)) {
        throw FileError("'" + changes_[parts_[change.part]].name + "' and '" + change.name + "' both change part " +
                            std::to_string(change.part) + ": give each part once",
                        path_);
      }
      parts_[change.part] = i;
    }
  }
  std::sort(at_.begin(), at_.end(), ByFirst);
  for (std::size_t i = 0; i + 1 < at_.size(); ++i) {
    if (at_[i + 1].bytes.first < at_[i].bytes.end) Overlap(at_[i], at_[i + 1], at_[i + 1].bytes.first);
  }
}

void ChangePlan::PartRead(unsigned number, std::size_t change, std::uint64_t bytes) {
  const std::uint64_t size = sources_[change].size;
  if (size != bytes) {
    throw FileError("part " + std::to_string(number) + " holds " + Counted(bytes, "byte", "bytes") + ", '" +
                        changes_[change].name + "' gives " + Grouped(size) +
                        ": patch changes bytes, it adds or removes none",
                    path_);
  }
  done_parts_.push_back(number);
}

void ChangePlan::CheckAll(unsigned parts) {
  for (const auto& [number, index] : parts_) {
    if (std::find(done_parts_.begin(), done_parts_.end(), number) == done_parts_.end()) {
      throw FileError("there is no part " + std::to_string(number) + " ('" + changes_[index].name +
                          "'): the file has " + Counted(parts, "part", "parts"),
                      path_);
    }
  }
  for (std::size_t i = 0; i < at_.size(); ++i) CheckCovered(i);
  CheckOverlaps();
}

// Every address an --at change gives, written by some record.
void ChangePlan::CheckCovered(std::size_t at_index) {
  const AddressRange& wanted = at_[at_index].bytes;
  AddressSet& covered = covered_[at_index].rest;
  covered.Add(covered_[at_index].open);
  // The records' bytes lie inside the change's: the first gap is before the first of them or after it.
  auto piece = covered.begin();
  std::uint64_t next = wanted.first;
  if (piece != covered.end() && (*piece).first == next) {
    next = (*piece).end;
    ++piece;
  }
  if (next == wanted.end) return;
  const std::uint64_t end = piece == covered.end() ? wanted.end : (*piece).first;
  const std::string missing = HexDigits(next, 8) + "-" + HexDigits(end - 1, 8);
  if (at_[at_index].change == crc_change_) {
    throw FileError("'" + changes_[crc_change_].name + "' goes to " + HexDigits(wanted.first, 8) + "-" +
                        HexDigits(wanted.last(), 8) + ", and " + missing +
                        " is not in the flash file: patch changes bytes, it adds none",
                    path_);
  }
  throw FileError(missing + " is not in the flash file: patch changes bytes, it adds none", path_);
}

// No address changed by two of them.
void ChangePlan::CheckOverlaps() const {
  std::vector<Reach> all = at_;
  all.insert(all.end(), part_reach_.begin(), part_reach_.end());
  std::sort(all.begin(), all.end(), ByFirst);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size() && all[j].bytes.first < all[i].bytes.end; ++j) {
      if (all[j].change != all[i].change) Overlap(all[i], all[j], all[j].bytes.first);
    }
  }
}

void ChangePlan::Overlap(const Reach& x, const Reach& y, std::uint64_t address) const {
  const std::size_t first = std::min(x.change, y.change);
  const std::size_t second = std::max(x.change, y.change);
  throw FileError("'" + changes_[first].name + "' and '" + changes_[second].name + "' both change " +
                      HexDigits(address, 8) + ": give each byte once",
                  path_);
}

}  // namespace vexmora::patch_internal
