// The window's drawing surface over a GDI device context: window or memory bitmap alike.
#pragma once

#include <map>
#include <string_view>

#include "ui/win32/win32_api.h"
#include "ui/core/surface.h"

namespace vexmora::ui::win32 {

// Fonts made once for each request and kept for the window's life.
class GdiFonts {
 public:
  GdiFonts() = default;
  GdiFonts(const GdiFonts&) = delete;
  GdiFonts& operator=(const GdiFonts&) = delete;
  ~GdiFonts();

  HFONT Get(const FontRequest& request);

 private:
  std::map<FontRequest, HFONT> fonts_;
};

class GdiSurface : public Surface {
 public:
  GdiSurface(HDC dc, GdiFonts* fonts) : dc_(dc), fonts_(fonts) {}

  void FillRun(int left, int top, int right, int bottom, RGBBytes color) override;
  void TextOut(int x, int y, std::string_view text, const FontRequest& font, RGBBytes color) override;
  void DrawPicture(int x, int y, const Picture& picture) override;
  RGBBytes SystemColor(int index) const override;

 private:
  HDC dc_;
  GdiFonts* fonts_;
};

}  // namespace vexmora::ui::win32
