// Inside the library: one record line checked as verify checks it, for verify and for the
// jobs that must not take a record verify would refuse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/base/wording.h"
#include "conversion/format/record_kernels.h"
#include "conversion/format/record_problem.h"
#include "conversion/format/record_types.h"
#include "conversion/format/records.h"

namespace vexmora {

// Checks one record line as it streams past in pieces and keeps its first problem.
class RecordCheck {
 public:
  void Start() { *this = RecordCheck(); }

  void Feed(std::string_view text) {
    const std::uint64_t column = length_;  // of text[0], counted from 0
    length_ += text.size();
    if (state_ != State::kSound) return;
    std::size_t i = 0;
    for (; column + i < 2 && i < text.size(); ++i) start_[column + i] = text[i];
    if (column < 2 && length_ >= 2) {
      if (start_[0] != 'S' || RoleOf(start_[1]) == RecordRole::kUnknown) {
        state_ = State::kBadType;
        return;
      }
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
    std::size_t n = text.size() - i;
    if (held_ >= 0 && n > 0) {
      const std::uint8_t lo = kHexValue[*p];
      if (lo == 0xFF) return BadDigit(column + i, text[i]);
      AddByte(static_cast<std::uint8_t>(held_ << 4 | lo));
      held_ = -1;
      ++p;
      --n;
    }
    if (bytes_ == 0 && n >= 2) {
      const std::uint8_t hi = kHexValue[p[0]];
      const std::uint8_t lo = kHexValue[p[1]];
      if ((hi | lo) == 0xFF) return BadPair(column + (text.size() - n), p);
      AddByte(static_cast<std::uint8_t>(hi << 4 | lo));
      p += 2;
      n -= 2;
    }
    std::uint64_t wide_sum = 0;
    const unsigned char* const pairs_start = p;
    const std::size_t wide = SumHexPairsWide(p, n / 2, wide_sum);
    p += 2 * wide;
    n -= 2 * wide;
    auto sum = static_cast<unsigned>(wide_sum);
    for (; n >= 2; p += 2, n -= 2) {
      const std::uint8_t hi = kHexValue[p[0]];
      const std::uint8_t lo = kHexValue[p[1]];
      if ((hi | lo) == 0xFF) break;
      sum += static_cast<unsigned>(hi << 4 | lo);
    }
    if (p != pairs_start) {
      sum_ += sum;
      last_ = static_cast<std::uint8_t>(kHexValue[p[-2]] << 4 | kHexValue[p[-1]]);
      bytes_ += static_cast<std::uint64_t>(p - pairs_start) / 2;
    }
    if (n >= 2) return BadPair(column + (text.size() - n), p);
    if (n == 1) {
      const std::uint8_t hi = kHexValue[*p];
      if (hi == 0xFF) return BadDigit(column + text.size() - 1, text.back());
      held_ = hi;
    }
  }

  // The line's first problem; false when the record is sound.
  bool Finish(RecordProblem& problem) const {
    if (length_ < 2 || state_ == State::kBadType) {
      problem.what = "unknown record type";
      problem.expected = "S0, S1, S2, S3, S5, S6, S7, S8 or S9";
      problem.found = length_ < 2 ? ShownCharacter(start_[0])
                      : IsPrintable(start_[0]) && IsPrintable(start_[1])
                          ? Quoted(std::string_view(start_, 2))
                          : ShownCharacter(start_[0]) + " " + ShownCharacter(start_[1]);
      return true;
    }
    if (state_ == State::kBadDigit) {
      problem = NotHexDigit(0, bad_column_, bad_char_);
      return true;
    }
    if (held_ >= 0) {
      problem.what = "odd number of characters";
      problem.expected = "an even number";
      problem.found = Grouped(length_);
      return true;
    }
    const std::uint64_t min_length = RecordLength(start_[1], 0);
    if (bytes_ == 0) return TooShort(problem, min_length);
    if (count_ != bytes_ - 1) {
      problem.what = "count field wrong";
      problem.expected = HexDigits(bytes_ - 1, 2);
      problem.found = HexDigits(count_, 2);
      return true;
    }
    if (length_ < min_length) return TooShort(problem, min_length);
    const auto expected = static_cast<std::uint8_t>(~(sum_ - last_));
    if (expected != last_) {
      problem.what = "record checksum wrong";
      problem.expected = HexDigits(expected, 2);
      problem.found = HexDigits(last_, 2);
      return true;
    }
    return false;
  }

 private:
  bool TooShort(RecordProblem& problem, std::uint64_t min_length) const {
    problem.what = "record too short for its type";
    problem.expected = "at least " + std::to_string(min_length) + " characters";
    problem.found = Grouped(length_);
    return true;
  }

  void AddByte(std::uint8_t byte) {
    if (bytes_ == 0) count_ = byte;
    sum_ += byte;
    last_ = byte;
    ++bytes_;
  }

  void BadPair(std::uint64_t column, const unsigned char* pair) {
    if (kHexValue[pair[0]] == 0xFF) return BadDigit(column, static_cast<char>(pair[0]));
    BadDigit(column + 1, static_cast<char>(pair[1]));
  }

  void BadDigit(std::uint64_t column, char c) {
    state_ = State::kBadDigit;
    bad_column_ = column + 1;
    bad_char_ = c;
  }

  enum class State { kSound, kBadType, kBadDigit };

  std::uint64_t length_ = 0;
  char start_[2] = {};
  State state_ = State::kSound;
  std::uint64_t bad_column_ = 0;  // counted from 1
  char bad_char_ = 0;
  int held_ = -1;            // a digit waiting for the second digit of its pair
  std::uint64_t bytes_ = 0;  // pairs after the type, the count field included
  unsigned count_ = 0;
  unsigned sum_ = 0;
  std::uint8_t last_ = 0;
};

}  // namespace vexmora
