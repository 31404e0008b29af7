// Motorola S-records as flash files hold them: forming, checking, taking apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "conversion/base/error.h"
#include "conversion/format/record_types.h"

namespace vexmora {

// S0 count 06, address 0000, data "HDR", checksum 1B.
inline constexpr std::string_view kGroupStartRecord = "S00600004844521B\r\n";
// The data bytes of each data record the assemble writes but a part's last.
inline constexpr std::size_t kMaxRecordData = 64;
// The bytes of the S3 record FormDataRecord writes for `data_bytes`, CR LF included.
constexpr std::size_t DataRecordLineSize(std::size_t data_bytes) noexcept {
  return RecordLength('3', data_bytes) + kLineEndSize;
}
inline constexpr std::size_t kMaxDataRecordSize = DataRecordLineSize(kMaxRecordData);
// S7 05 entry(8) checksum CR LF, between the assemble's record groups.
inline constexpr std::size_t kGroupEndLineSize = RecordLength('7', 0) + kLineEndSize;
// The checksum record that closes a flash file's text: an S7 record of no data whose
// address is 4353 and the 16-bit sum, then its checksum; it has no line end.
inline constexpr std::string_view kChecksumRecordStart = "S7054353";
inline constexpr std::size_t kChecksumRecordSize = RecordLength('7', 0);
// A line that starts as the checksum record does.
constexpr bool StartsAsChecksumRecord(std::string_view text) noexcept {
  return text.starts_with(kChecksumRecordStart);
}
// The line that starts with `head` and is `length` characters long is the checksum record:
// told from a group end record by its address.
constexpr bool IsChecksumRecord(std::string_view head, std::uint64_t length) noexcept {
  return length == kChecksumRecordSize && StartsAsChecksumRecord(head);
}
// Load addresses are 32 bits wide.
inline constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

namespace detail {
constexpr std::array<std::uint8_t, 256> MakeHexValues() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = 0xFF;
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return values;
}
}  // namespace detail

// Value of an ASCII hex digit of either case, or 0xFF.
inline constexpr std::array<std::uint8_t, 256> kHexValue = detail::MakeHexValues();

// Exactly `text.size()` hex digits of either case, as a value; false at any other character.
bool ParseHexDigits(std::string_view text, std::uint32_t& value);
// Value of eight characters known to be hex digits of either case.
inline std::uint32_t EightHexDigitsValue(const char* digits) {
  std::uint64_t v;
  std::memcpy(&v, digits, 8);
  // A digit keeps its low nibble; a letter of either case has bit 6 set and 1-6 there.
  v = (v & 0x0F0F0F0F0F0F0F0Full) + ((v >> 6) & 0x0101010101010101ull) * 9;
  // Bytes hold the digits first to last; join them pairwise, then the pairs.
  v = ((v & 0x00FF00FF00FF00FFull) << 4) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  v = ((v & 0x0000FFFF0000FFFFull) << 8) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return static_cast<std::uint32_t>((v & 0xFFFF) << 16 | (v >> 32 & 0xFFFF));
}
// `value` in upper-case hex, at least `digits` digits.
std::string HexDigits(std::uint64_t value, int digits);
// Two upper-case hex digits per byte.
std::string HexBytes(std::string_view bytes);

// Some character of `text` is a lower-case hex digit, 'a' to 'f'.
inline bool HasLowerCaseHex(std::string_view text) noexcept {
  bool seen = false;
  for (const char c : text) seen |= c >= 'a' && c <= 'f';
  return seen;
}
// Some character of `text` has both bits of a lower-case letter, 0x40 and 0x20: among hex
// digits 'a' to 'f' alone, which makes it the quicker test where the text is hex; beyond
// them, also '`', 'g' to DEL and every byte from 0xE0 up.
inline bool HasLowerCaseBits(std::string_view text) noexcept {
  unsigned seen = 0;
  for (const char c : text) seen |= (static_cast<unsigned char>(c) & 0x60u) == 0x60u;
  return seen != 0;
}
// `text` with its upper-case hex letters, 'A' to 'F', in lower case.
inline std::string LowerCaseHex(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + ('a' - 'A') : c);
  return text;
}

// "'$XY' is not a valid integer value": the message for any text that is not a number.
std::string NotAnIntegerMessage(std::string_view text);
// Throws it as a TextError.
[[noreturn]] void ThrowNotAnInteger(std::string_view text);
// Gives the failure of a bad pair among `size` characters from `hex`, which stand at
// `column` (from 0) of their line, the column of the first of them that is no hex digit;
// a failure placed already keeps its place.
void PlaceBadDigit(TextError& error, const char* hex, std::size_t size, std::uint64_t column) noexcept;

// Standard Motorola checksum of hex digit pairs: ones' complement of the low byte of their sum.
std::string RecordChecksum(std::string_view hex_text);

// Writes the data record for `size` (1 to 64) bytes at `address` into `out`
// (room for kMaxDataRecordSize) and returns its length, CR LF included.
// `sum` gains the value of every character written.
std::size_t FormDataRecord(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                           char* out, std::uint32_t& sum);
// S7 05 entry(8) checksum CR LF; `entry_address` is eight hex digits.
std::string FormGroupEndRecord(std::string_view entry_address);
// S7 05 4353 sum(4) checksum, with no line end.
std::string FormChecksumRecord(std::uint32_t running_sum);

// The address field of an S3 line, characters 5 to 12 (counted from 1), fewer if it is shorter.
inline std::string_view DataRecordAddressText(std::string_view line) {
  return line.size() <= kAddressOffset ? std::string_view{} : line.substr(kAddressOffset, AddressDigitsOf('3'));
}

// Offset of the first data pair in an S3 line.
inline constexpr std::size_t kDataOffset = DataOffsetOf('3');

// The address field of a data record of `type` whose line starts with `head`, where it is
// all hex digits.
inline bool DataRecordAddress(std::string_view head, char type, std::uint32_t& address) {
  const std::size_t digits = AddressDigitsOf(type);
  return head.size() >= kAddressOffset + digits && ParseHexDigits(head.substr(kAddressOffset, digits), address);
}

// Number of data bytes a data record line of `length` characters yields: one per pair
// after the address that still has a character after it (from character 13 in S3), so a
// well-formed line leaves its checksum out and an odd line gives the first two of its
// last three.
inline constexpr std::size_t DataByteCount(std::uint64_t length, char type = '3') {
  const std::size_t data = DataOffsetOf(type);
  return length < data + 3 ? 0 : static_cast<std::size_t>((length - data - 1) / 2);
}

// Decodes `pairs` hex pairs from `hex` into `out`; fails on the first bad pair
// with the not-an-integer message.
void DecodeHexPairs(const char* hex, std::size_t pairs, std::uint8_t* out);

// `size` bytes as upper-case hex pairs into `out` (room for 2 x `size`); returns their sum.
std::uint64_t EncodeHexBytes(const std::uint8_t* data, std::size_t size, char* out);

// The data digits of a data record line that arrives in pieces, from character 13 on,
// handed to `append(hex, pairs)` in whole pairs: a pair cut between pieces waits for its
// second digit, and the last two digits seen (the checksum, once the line ends) wait for
// more, so they are never handed on.
template <typename Append>
class HexPairStream {
 public:
  explicit HexPairStream(Append append) : append_(append) {}

  // The next piece of the line, the first one from the line's start. A bad pair's failure
  // leaves with the column of its digit.
  void Feed(std::string_view text) {
    if (skip_ > 0) {
      const std::size_t skipped = text.size() < skip_ ? text.size() : skip_;
      skip_ -= skipped;
      fed_ += skipped;
      text.remove_prefix(skipped);
    }
    if (held_ == 1 && !text.empty()) {
      held_chars_[held_++] = text.front();
      ++fed_;
      text.remove_prefix(1);
    }
    if (held_ == 2 && !text.empty()) {
      Put(held_chars_, 1, held_at_);
      held_ = 0;
    }
    if (held_ != 0) return;
    const std::size_t pairs = text.size() >= 3 ? (text.size() - 1) / 2 : 0;
    Put(text.data(), pairs, fed_);
    text.remove_prefix(2 * pairs);
    fed_ += 2 * pairs;
    held_at_ = fed_;
    for (char c : text) held_chars_[held_++] = c;
    fed_ += text.size();
  }
  // Another line starts, its data `skip` characters in (an S3 record's by default).
  void Reset(std::size_t skip = kDataOffset) {
    held_ = 0;
    skip_ = skip;
    fed_ = 0;
  }

 private:
  void Put(const char* hex, std::size_t pairs, std::uint64_t column) {
    try {
      append_(hex, pairs);
    } catch (TextError& error) {
      PlaceBadDigit(error, hex, 2 * pairs, column);
      throw;
    }
  }

  Append append_;
  std::size_t skip_ = kDataOffset;  // of the type, count and address still to pass
  std::uint64_t fed_ = 0;           // characters of the line so far
  std::uint64_t held_at_ = 0;       // the column of the first character held
  char held_chars_[2] = {};
  int held_ = 0;
};

// HexPairStream's appender for a member function, so an object reads its records' pairs
// with HexPairStream<PairsTo<&Reader::AppendPairs>> pairs_{{this}}.
template <auto Method>
struct PairsTo;
template <typename Owner, void (Owner::*Method)(const char*, std::size_t)>
struct PairsTo<Method> {
  Owner* owner;
  void operator()(const char* hex, std::size_t pairs) const { (owner->*Method)(hex, pairs); }
};

// True when `size` characters from `text` are all hex digits of either case.
bool AllHexDigits(const char* text, std::size_t size);

// Record64: a data record of 64 bytes as the assemble writes it, "S3", count 45, eight
// address digits, 128 data digits and the checksum, which the jobs take in place from the
// read buffer; any other line goes the general way. Its characters, line end left out:
inline constexpr std::size_t kRecord64Length = RecordLength('3', kMaxRecordData);

// A run of Record64 lines, taken in place.
struct Record64Run {
  std::size_t records = 0;          // lines taken
  std::size_t length = 0;           // characters taken, line ends included
  std::size_t last = 0;             // where the last line taken starts
  std::uint64_t char_sum = 0;       // the byte sum of the characters taken
  std::uint32_t first_address = 0;  // the first line's address
};

// Takes from the start of `text` (`size` characters) up to `max_records` lines that are
// "S3" and 140 hex digits (count, address, data, checksum) ending in CR LF, a lone CR or
// a lone LF, and decodes their 64 data bytes each into `out` (room for max_records x 64).
// It stops before any other line, before one that may end beyond `text` (fewer than
// kMaxDataRecordSize characters left), before one that does not start where the one
// before it ended, and before one that would run past FFFFFFFF: the records of a run
// follow each other from first_address. The bytes of a line not taken may be in `out`.
Record64Run DecodeRecord64Run(const char* text, std::size_t size, std::size_t max_records,
                              std::uint8_t* out);

// The bytes of a Record64 line at `line` with its line end (CR LF, LF or a lone CR), or 0
// when no line end follows its 142 characters. Reads kMaxDataRecordSize bytes.
inline std::size_t Record64LineSize(const char* line) {
  const char eol = line[kRecord64Length];
  if (eol != '\r' && eol != '\n') return 0;
  return eol == '\r' && line[kRecord64Length + 1] == '\n' ? kRecord64Length + 2 : kRecord64Length + 1;
}

// Reads exactly kRecord64Length characters of `line`: true when they are "S3" and hex
// digits only (count, address, data, checksum), and then the 64 data bytes are in `out`.
// False leaves `out` undefined: the caller takes the line the general way.
bool DecodeRecord64(const char* line, std::uint8_t* out);

// True when exactly kRecord64Length characters of `line` make a sound Record64: "S3",
// count field 45, hex digits only, the record checksum.
bool IsSoundRecord64(const char* line);

// True when exactly kRecord64Length characters of `line` are "S3" and hex digits only:
// a Record64 line whose every pair the split can decode.
bool IsHexRecord64(const char* line);

// A run of Record64 lines that the split job takes in place ("S3" and 140 hex digits) and
// that hold the same 142 characters at the starts of two texts, each line followed by its
// own line end (CR LF, LF or a lone CR) and a byte more, inside the first `a_size` and
// `b_size` bytes. Ends at the first other pair, and before a record that does not start
// where the one before it ended or that would run past FFFFFFFF after it: the records of
// a run follow each other from first_address.
struct SameRecordRun {
  std::uint64_t records = 0;
  std::uint32_t first_address = 0;
  std::size_t a_bytes = 0;  // taken from each text, line ends included
  std::size_t b_bytes = 0;
  std::uint64_t a_sum = 0;  // the byte sums of what was taken
  std::uint64_t b_sum = 0;
  bool same_line_ends = true;  // so the bytes taken are the same in both
};
SameRecordRun SameDataRecordRun(const char* a, std::size_t a_size, const char* b,
                                std::size_t b_size);

// The sum of `size` byte values.
std::uint64_t ByteSum(const char* bytes, std::size_t size);

}  // namespace vexmora
