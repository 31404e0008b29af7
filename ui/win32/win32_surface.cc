#include "ui/win32/win32_surface.h"

#include <string>

#include "conversion/base/utf.h"
#include "ui/win32/win32_text.h"

namespace vexmora::ui::win32 {

namespace {

// Red sits in the lowest byte: 1, 2, 3 becomes 0x030201.
COLORREF ColorRef(RGBBytes color) { return RGB(color.red, color.green, color.blue); }

}  // namespace

GdiFonts::~GdiFonts() {
  for (const auto& [request, font] : fonts_) DeleteObject(font);
}

// The handle stays the cache's property, so callers must not delete it.
HFONT GdiFonts::Get(const FontRequest& request) {
  const auto found = fonts_.find(request);
  if (found != fonts_.end()) return found->second;
  const HFONT font = CreateFontW(request.height, 0, 0, 0, request.bold ? FW_BOLD : FW_NORMAL, request.italic, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, Wide(request.face).c_str());
  fonts_.emplace(request, font);
  return font;
}

// The right and bottom edges are left out: 10 to 13 fills three columns. The stock brush takes its
// colour from the context, so none is created or deleted.
void GdiSurface::FillRun(int left, int top, int right, int bottom, RGBBytes color) {
  SetDCBrushColor(dc_, ColorRef(color));
  const RECT rect{left, top, right, bottom};
  FillRect(dc_, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void GdiSurface::TextOut(int x, int y, std::string_view text, const FontRequest& font, RGBBytes color) {
  const std::wstring wide = Wide(text);
  // The font stays ours: the device context gets its old one back.
  const HGDIOBJ old_font = SelectObject(dc_, fonts_->Get(font));
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, ColorRef(color));
  // TA_NOUPDATECP makes the call use x and y instead of the context's current position.
  SetTextAlign(dc_, TA_TOP | TA_LEFT | TA_NOUPDATECP);
  ::TextOutW(dc_, x, y, wide.c_str(), static_cast<int>(wide.size()));
  SelectObject(dc_, old_font);
}

void GdiSurface::DrawPicture(int x, int y, const Picture& picture) {
  if (picture.empty()) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width();
  // Negative: the rows are top down, as the picture keeps them.
  info.bmiHeader.biHeight = -picture.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Copies all rows, starting at row 0, pixel for pixel.
  SetDIBitsToDevice(dc_, x, y, picture.width(), picture.height(), 0, 0, 0, picture.height(), picture.bits(), &info,
                    DIB_RGB_COLORS);
}

RGBBytes GdiSurface::SystemColor(int index) const {
  const COLORREF color = GetSysColor(index);
  return {GetRValue(color), GetGValue(color), GetBValue(color)};
}

}  // namespace vexmora::ui::win32
