// The form painted through the GDI surface into a memory bitmap: the same pixels as on
// every platform, and text where the caption bar and the labels put it.
#include "ui/win32/win32_surface.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/ui/fakes.h"
#include "tests/ui/painted_window_pixels.h"
#include "tests/ui/title_pixels.h"
#include "ui/core/unit1.h"
#include "ui/win32/win32_api.h"
#include "ui/win32/win32_text.h"

namespace vexmora::ui::win32 {
namespace {

// A top-down 32-bit DIB section selected into a memory DC, first filled with magenta.
class MemoryBitmap {
 public:
  MemoryBitmap(int width, int height) : width_(width) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<const std::uint32_t*>(bits);
    old_ = SelectObject(dc_, bitmap_);
    const RECT all{0, 0, width, height};
    const HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc_, &all, magenta);
    DeleteObject(magenta);
  }
  ~MemoryBitmap() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  RGBBytes Pixel(int x, int y) const {
    GdiFlush();
    const std::uint32_t value = bits_[y * width_ + x];
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
  }
  // Pixels of `area` within `tolerance` of `color` in every channel.
  int CountNear(const TRect& area, RGBBytes color, int tolerance) const {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        const RGBBytes p = Pixel(x, y);
        if (std::abs(p.red - color.red) <= tolerance && std::abs(p.green - color.green) <= tolerance &&
            std::abs(p.blue - color.blue) <= tolerance) {
          ++count;
        }
      }
    }
    return count;
  }

 private:
  int width_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  const std::uint32_t* bits_;
};

RGBBytes SystemCaptionText() {
  const COLORREF caption = GetSysColor(COLOR_CAPTIONTEXT);
  return {GetRValue(caption), GetGValue(caption), GetBValue(caption)};
}

// The GDI surface on a system whose caption-text colour is `caption`.
class CaptionColourSurface : public GdiSurface {
 public:
  CaptionColourSurface(HDC dc, GdiFonts* fonts, RGBBytes caption) : GdiSurface(dc, fonts), caption_(caption) {}
  RGBBytes SystemColor(int index) const override {
    return index == COLOR_CAPTIONTEXT ? caption_ : GdiSurface::SystemColor(index);
  }

 private:
  RGBBytes caption_;
};

class PaintedFormTest : public ::testing::Test {
 protected:
  PaintedFormTest() : bitmap_(layout::kFormSize.width, layout::kFormSize.height) {
    GdiSurface surface(bitmap_.dc(), &fonts_);
    form_.Paint(surface);
  }

  // Of the laid-out size and never shown, so nothing but Paint draws.
  test::FakeWindow window_;
  test::FakeBar bar_;
  TForm1 form_{&window_, &bar_, nullptr, nullptr, nullptr};
  GdiFonts fonts_;
  MemoryBitmap bitmap_;
};

TEST_F(PaintedFormTest, FrameStripesAndStripArePixelExact) {
  for (const test::ExpectedPixel& expected : test::kPaintedWindowPixels) {
    SCOPED_TRACE(::testing::Message() << "pixel (" << expected.x << ", " << expected.y << ")");
    EXPECT_EQ(bitmap_.Pixel(expected.x, expected.y), ChannelsOf(expected.color));
  }
  // Nothing is left of what was there before: the fill covers every pixel.
  EXPECT_EQ(bitmap_.CountNear({0, 0, layout::kFormSize.width, layout::kFormSize.height}, {255, 0, 255}, 0), 0);
}

TEST_F(PaintedFormTest, TextLandsInTheCaptionBarAndTheLabels) {
  const RGBBytes caption_text = TitleTextColor(SystemCaptionText());
  const RGBBytes white{255, 255, 255};
  // The title at (10, 6) in a 13-pixel font; the bar right of it carries stripes only.
  EXPECT_GT(bitmap_.CountNear({10, 6, 140, 24}, caption_text, 40), 20);
  EXPECT_EQ(bitmap_.CountNear({300, 0, 499, 30}, caption_text, 40), 0);
  struct Case {
    const char* name;
    TControlLayout label;
  };
  for (const Case& c : {Case{"Label1", layout::kLabel1}, Case{"Label2", layout::kLabel2}}) {
    SCOPED_TRACE(c.name);
    const TRect bounds = c.label.Bounds();
    EXPECT_GT(bitmap_.CountNear(bounds, white, 40), 20);
    // The rows just above and below stay the window's fill.
    EXPECT_EQ(bitmap_.CountNear({bounds.left, bounds.top - 6, bounds.right, bounds.top - 1}, white, 100), 0);
    EXPECT_EQ(bitmap_.CountNear({bounds.left, bounds.bottom + 2, bounds.right, bounds.bottom + 8}, white, 100), 0);
  }
}

// This prefix's own caption-text colour first: the suite runs in a prefix of the classic
// colours (white) and in one of current Windows' (black).
TEST_F(PaintedFormTest, TitlePixelsStandOutFromBothStripesWhateverTheCaptionColour) {
  const RGBBytes white{255, 255, 255};
  const auto check = [&](const MemoryBitmap& bitmap, RGBBytes caption) {
    SCOPED_TRACE(::testing::Message() << "caption text " << int{caption.red} << "," << int{caption.green} << ","
                                      << int{caption.blue});
    const auto pixel = [&](int x, int y) { return bitmap.Pixel(x, y); };
    const RGBBytes title = TitleTextColor(caption);
    EXPECT_GT(test::ReadTitle(pixel, title).in_colour, 20);
    EXPECT_GT(test::ReadTitle(pixel, title).readable, 20) << "letters with 3:1 against both stripes";
    if (title != white) {
      EXPECT_EQ(test::ReadTitle(pixel, white).in_colour, 0) << "a readable colour is kept";
    }
  };
  check(bitmap_, SystemCaptionText());
  for (const RGBBytes caption : test::kCaptionColours) {
    MemoryBitmap bitmap(layout::kFormSize.width, layout::kFormSize.height);
    CaptionColourSurface surface(bitmap.dc(), &fonts_, caption);
    form_.Paint(surface);
    check(bitmap, caption);
  }
}

// A message may name a file whose name is not UTF-8: every byte still shows.
TEST(Wide, KeepsEveryByteThatIsNotUtf8AsOneCharacter) {
  EXPECT_EQ(Wide("'fw\xE9.bin' is a part of fw.lst"), L"'fw\u00E9.bin' is a part of fw.lst");
  EXPECT_EQ(Wide("caf\xC3\xA9 \xFF"), L"caf\u00E9 \u00FF");
}

}  // namespace
}  // namespace vexmora::ui::win32
