// The S-record types, one row each: what a line of the type is, how wide its address field
// is, and the places and sizes that follow from those two.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vexmora {

// What a record of a type is for.
enum class RecordRole {
  kGroupStart,  // S0: starts a record group
  kData,        // S1, S2, S3: data bytes after their address
  kCount,       // S5, S6: how many data records came before
  kEnd,         // S7, S8, S9: an entry address, which ends a group; or the checksum record (S7)
  kUnknown,     // S4 and any character that is no type digit: no record
};

struct RecordType {
  RecordRole role = RecordRole::kUnknown;
  std::size_t address_digits = 0;  // 0 where there is no record
};

// By the digit after the 'S'.
inline constexpr std::array<RecordType, 10> kRecordTypes = {{
    {RecordRole::kGroupStart, 4},  // S0
    {RecordRole::kData, 4},        // S1
    {RecordRole::kData, 6},        // S2
    {RecordRole::kData, 8},        // S3
    {RecordRole::kUnknown, 0},     // S4
    {RecordRole::kCount, 4},       // S5
    {RecordRole::kCount, 6},       // S6
    {RecordRole::kEnd, 8},         // S7
    {RecordRole::kEnd, 6},         // S8
    {RecordRole::kEnd, 4},         // S9
}};

// The row of `type`, the character after a line's 'S'; any other character has none.
constexpr RecordType RecordTypeOf(char type) noexcept {
  return type >= '0' && type <= '9' ? kRecordTypes[static_cast<std::size_t>(type - '0')] : RecordType{};
}
constexpr RecordRole RoleOf(char type) noexcept { return RecordTypeOf(type).role; }
constexpr bool IsDataType(char type) noexcept { return RoleOf(type) == RecordRole::kData; }
// The address field's width: S0, S1, S5 and S9 4 digits, S2, S6 and S8 6, S3 and S7 8;
// 0 for a character that is no type.
constexpr std::size_t AddressDigitsOf(char type) noexcept { return RecordTypeOf(type).address_digits; }

// The type of a line: the character after its 'S', or 0 for a line that starts otherwise.
constexpr char LineType(std::string_view line) noexcept {
  return line.size() >= 2 && line[0] == 'S' ? line[1] : '\0';
}
// The data record type of a line ('1', '2' or '3'), or 0 for any other line.
constexpr char DataRecordType(std::string_view line) noexcept {
  const char type = LineType(line);
  return IsDataType(type) ? type : '\0';
}

// Every record: "S", its type, two count digits, the address, data pairs, two checksum digits.
inline constexpr std::size_t kAddressOffset = 4;
// Where the data digits of a record of `type` start, right after its address.
constexpr std::size_t DataOffsetOf(char type) noexcept { return kAddressOffset + AddressDigitsOf(type); }
// The characters of a record of `type` with `data_bytes` data bytes, its line end left out.
constexpr std::size_t RecordLength(char type, std::size_t data_bytes) noexcept {
  return DataOffsetOf(type) + 2 * data_bytes + 2;
}
// The line end the jobs write, CR LF.
inline constexpr std::size_t kLineEndSize = 2;
// The longest record a count field allows: 255 bytes of address, data and checksum.
inline constexpr std::size_t kLongestRecordLength = kAddressOffset + 2 * 255;

}  // namespace vexmora
