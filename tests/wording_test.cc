#include "conversion/base/wording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vexmora {
namespace {

TEST(WordingTest, GroupedAndCounted) {
  const struct {
    std::uint64_t value;
    const char* grouped;
  } numbers[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1216, "1,216"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {12345678, "12,345,678"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.grouped);
    EXPECT_EQ(Grouped(n.value), n.grouped);
  }
  // One alone takes the word for one; none and every other count the word for many.
  EXPECT_EQ(Counted(0, "byte", "bytes"), "0 bytes");
  EXPECT_EQ(Counted(1, "byte", "bytes"), "1 byte");
  EXPECT_EQ(Counted(2, "part", "parts"), "2 parts");
  EXPECT_EQ(Counted(1216, "byte", "bytes"), "1,216 bytes");
  EXPECT_EQ(Counted(1001, "entry", "entries"), "1,001 entries");
}

// Quoted keeps the text as it stands; Printable puts '?' for every byte a terminal may not
// show, one for one; Escaped writes such bytes, and the backslash, so that nothing is lost.
TEST(WordingTest, QuotedPrintableAndEscaped) {
  const struct {
    const char* name;
    std::string text;
    std::string quoted;
    const char* printable;
    const char* escaped;
  } cases[] = {
      {"empty", "", "''", "", ""},
      {"plain", "fw 1.shx", "'fw 1.shx'", "fw 1.shx", "fw 1.shx"},
      {"quotes inside", "it's", "'it's'", "it's", "it's"},
      {"the printable ends", " ~", "' ~'", " ~", " ~"},
      {"a backslash", "a\\b", "'a\\b'", "a\\b", "a\\\\b"},
      {"control bytes", "a\tb\r\n", "'a\tb\r\n'", "a?b??", "a\\x09b\\x0D\\x0A"},
      {"NUL, DEL and high bytes", std::string("\0\x7F\x80\xFF", 4), std::string("'\0\x7F\x80\xFF'", 6), "????",
       "\\x00\\x7F\\x80\\xFF"},
      {"UTF-8 is bytes", "\xC3\xA9", "'\xC3\xA9'", "??", "\\xC3\\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quoted(c.text), c.quoted);
    EXPECT_EQ(Printable(c.text), c.printable);
    EXPECT_EQ(Escaped(c.text), c.escaped);
  }
  // Printable is exactly 20 to 7E.
  for (int value = 0; value < 256; ++value) {
    EXPECT_EQ(IsPrintable(static_cast<char>(value)), value >= 0x20 && value <= 0x7E) << value;
  }
}

TEST(WordingTest, IsDecimal) {
  const struct {
    const char* text;
    bool decimal;
  } cases[] = {
      {"0", true},    {"0123456789", true}, {"4294967296", true}, {"", false},   {" 1", false},
      {"1 ", false},  {"+1", false},        {"-1", false},        {"1.0", false}, {"1x", false},
      {"0x1", false}, {"/", false},         {":", false},         {"\xD9\xA3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsDecimal(c.text), c.decimal);
  }
  EXPECT_FALSE(IsDecimal(std::string("1\0", 2)));
}

}  // namespace
}  // namespace vexmora
