// How the library and its front ends put numbers and file text into words, and read numbers back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexmora {

// A count as a person reads it: 1216 as "1,216". Addresses, line and column numbers are not counts.
std::string Grouped(std::uint64_t value);
// "1 byte", "1,216 bytes".
std::string Counted(std::uint64_t count, std::string_view one, std::string_view many);
// 'text', as it stands.
std::string Quoted(std::string_view text);
// Text from a file as a terminal may safely show it: other bytes become '?'.
std::string Printable(std::string_view text);
// Bytes as text, each that is not printable as \xNN (a backslash as \\): nothing lost.
std::string Escaped(std::string_view bytes);
bool IsPrintable(char c) noexcept;
// One or more of 0-9 and nothing else.
bool IsDecimal(std::string_view text) noexcept;

namespace wording_internal {
constexpr std::size_t GroupedSize(std::uint64_t value) noexcept {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits + (digits - 1) / 3;
}
template <std::uint64_t Value>
inline constexpr auto kGroupedChars = [] {
  std::array<char, GroupedSize(Value)> text{};
  std::uint64_t value = Value;
  for (std::size_t at = text.size(), digit = 0; at-- > 0;) {
    if (digit++ == 3) {
      text[at] = ',';
      digit = 0;
    } else {
      text[at] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  }
  return text;
}();
template <const std::string_view&... Parts>
inline constexpr auto kJoinedChars = [] {
  std::array<char, (Parts.size() + ...)> text{};
  std::size_t at = 0;
  ((Parts.copy(text.data() + at, Parts.size()), at += Parts.size()), ...);
  return text;
}();
}  // namespace wording_internal

// Grouped(Value), for a constant text: GroupedText<8172> is "8,172".
template <std::uint64_t Value>
inline constexpr std::string_view GroupedText{wording_internal::kGroupedChars<Value>.data(),
                                              wording_internal::kGroupedChars<Value>.size()};
// Constant texts one after the other, as one constant text.
template <const std::string_view&... Parts>
inline constexpr std::string_view JoinedText{wording_internal::kJoinedChars<Parts...>.data(),
                                             wording_internal::kJoinedChars<Parts...>.size()};

}  // namespace vexmora
