// One record written again: the line held as it is read and checked as verify checks it,
// taken apart, and its new text formed in its own letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/format/record_check.h"

namespace vexmora::patch_internal {

// As much of the line being read as a sound record can hold; a data record line longer
// than that is checked as it streams past, for verify's words on what is wrong with it.
class HeldLine {
 public:
  void Start() {
    kept_.clear();
    long_line_ = false;
  }
  void Keep(std::string_view text, bool data_record) {
    if (long_line_) {
      check_.Feed(text);
    } else if (data_record && kept_.size() + text.size() > kKeptLine) {
      long_line_ = true;
      check_.Start();
      check_.Feed(kept_);
      check_.Feed(text);
    } else if (kept_.size() <= kKeptLine) {
      kept_.append(text.substr(0, kKeptLine + 1 - kept_.size()));
    }
  }
  const std::string& text() const noexcept { return kept_; }
  // The line, number `line` of `path`, holds bytes to change: refused unless verify finds
  // it a sound data record.
  void CheckSound(std::uint64_t line, const std::string& path);

 private:
  // Longer lines cannot be sound data records: a count field holds at most 255 bytes.
  static constexpr std::size_t kKeptLine = kLongestRecordLength + 8;

  std::string kept_;
  bool long_line_ = false;  // a data record too long to keep, checked as it comes instead
  RecordCheck check_;
};

// A data record verify finds sound, taken apart to be written again with other data bytes.
struct SoundRecord {
  std::size_t data_at = 0;  // where its data digits start
  std::string data;         // its data bytes
  bool lower_case = false;
};

SoundRecord Sound(std::string_view line, char type);

// `line` with `data` in place of its data bytes and the record checksum for them, in the
// record's letter case.
std::string Rewritten(std::string_view line, const SoundRecord& record, std::string_view data);

// A line that may be the closing record is written again in lower case where it has a hex
// letter in lower case.
bool ClosingLowerCase(std::string_view line);
// The closing checksum record of the 16-bit sum `sum`.
std::string ClosingText(std::uint16_t sum, bool lower_case);

// What a text adds to the file's byte sum.
std::uint64_t SumOf(std::string_view text);

}  // namespace vexmora::patch_internal
