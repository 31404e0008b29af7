// What a file's layout is beside its image (record kinds, sizes and order, line ends, letter
// case), kept as sums while it is read, and how two files' layouts differ.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion/base/hash_mix.h"
#include "conversion/jobs/diff.h"
#include "conversion/reading/summary.h"

namespace vexmora::diff_internal {

struct LayoutPrint {
  unsigned kinds = 0;        // bit per data record type
  unsigned line_ends = 0;    // bits: CR LF, LF, lone CR
  bool lower_case = false;
  std::uint64_t records = 0;  // a sum over records, in any order
  std::uint64_t pairs = 0;    // a sum over records that follow each other
  std::uint64_t last = 0;

  static std::uint64_t Key(char type, std::uint64_t address, std::uint64_t bytes) {
    (void)type;  // told apart by `kinds`
    return HashMix(address * 0x9E3779B97F4A7C15ull ^ (bytes << 40));
  }
  void Record(char type, std::uint64_t address, std::uint64_t bytes) {
    kinds |= 1u << (type - '0');
    const std::uint64_t key = Key(type, address, bytes);
    records += key;
    pairs += HashMix(last * 31 + key);
    last = key;
  }
  // A run of records the other file holds alike at the same place: what it adds is the
  // same in both, so only where it meets the record before it is counted.
  void SameRun(std::uint64_t first_key, std::uint64_t last_key) {
    kinds |= 1u << 3;
    pairs += HashMix(last * 31 + first_key);
    last = last_key;
  }
  void LineEnd(const char* end) {
    line_ends |= end[0] == '\n' ? 2u : end[1] == '\n' ? 1u : 4u;
  }
};

// One file as its layout is weighed against the other's.
struct FileLayout {
  LayoutPrint print;
  bool ascends = true;  // each record at or past the end of all before it
  const FlashSummary& found;
  const std::vector<std::uint64_t>& group_starts;  // in file order
};

// How two files that hold the same image are written differently. `line_ends_differ`
// where records taken from both at once ended their lines differently.
LayoutDiff CompareLayouts(const FileLayout& a, const FileLayout& b, bool group_starts_differ,
                          bool line_ends_differ);

}  // namespace vexmora::diff_internal
