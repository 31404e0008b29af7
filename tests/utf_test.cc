#include "conversion/base/utf.h"

#include <gtest/gtest.h>

namespace vexmora {
namespace {

TEST(Utf, NamesRoundTripThroughTheSystemsForm) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"ascii", "fw.shx", u"fw.shx"},
      {"cyrillic", "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0", u"прошивка"},
      {"japanese", "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0", u"ファーム"},
      {"beyond the basic plane", "\xF0\x9F\x94\xA7", u"\U0001F527"},
      {"lone surrogate", "\xED\xA0\x80x", std::u16string{char16_t{0xD800}, u'x'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf, BytesThatAreNotUtf8) {
  // C0 AF is an overlong slash, F4 90 80 80 would be U+110000, just past the last code point.
  const std::string cases[] = {"\xFF", "a\xC3", "\xC0\xAF", "\xF4\x90\x80\x80", "\x80x"};
  for (const auto& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(Utf8ToUtf16(text), std::nullopt);
    // Shown, each such byte stays one character.
    const std::u16string shown = Utf8ToUtf16Lenient(text);
    EXPECT_EQ(shown.size(), text.size());
    EXPECT_EQ(shown[0], static_cast<unsigned char>(text[0]));
  }
  // Valid sequences still decode: D0 BF becomes one character and only FF is widened.
  EXPECT_EQ(Utf8ToUtf16Lenient("\xD0\xBF\xFF"), std::u16string(u"п\u00FF"));
}

}  // namespace
}  // namespace vexmora
