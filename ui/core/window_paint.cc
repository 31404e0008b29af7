#include "ui/core/window_paint.h"

#include <algorithm>
#include <array>
#include <string>

#include "conversion/version.h"


namespace vexmora::ui {

namespace {

void Line(Canvas& canvas, int x1, int y1, int x2, int y2) {
  const std::array<TPoint, 2> points = {TPoint{x1, y1}, TPoint{x2, y2}};
  canvas.Polyline(points);
}

}  // namespace

void PaintWindowFrame(Canvas& canvas, int left, int top, int right, int bottom, TColor inner_highlight,
                      TColor fill, TColor inner_shadow, TColor outer_highlight, TColor outer_shadow) {
  canvas.SetBrushColor(fill);
  canvas.FillRect(left, top, right + 1, bottom + 1);
  canvas.SetPenColor(outer_highlight);
  Line(canvas, left, top, left, bottom);
  Line(canvas, left, top, right, top);
  canvas.SetPenColor(inner_highlight);
  Line(canvas, left + 1, top + 1, left + 1, bottom);
  Line(canvas, left + 1, top + 1, right, top + 1);
  // Drawn after the highlights: these lines start at the top right and bottom left corners, so the
  // shadow takes both.
  canvas.SetPenColor(outer_shadow);
  Line(canvas, right, top, right, bottom + 1);
  Line(canvas, left, bottom, right, bottom);
  canvas.SetPenColor(inner_shadow);
  Line(canvas, right - 1, top + 1, right - 1, bottom);
  Line(canvas, left + 1, bottom - 1, right - 1, bottom - 1);
}

void PaintCaptionBar(Canvas& canvas, int client_width, std::string_view caption) {
  // 18 one-row rectangles, rows 6 to 23, each showing only its outline.
  for (int y = 6; y <= 23; y += 2) {
    canvas.SetPenColor(kInnerHighlight);
    canvas.Rectangle(6, y, client_width - 5, y + 1);
    canvas.SetPenColor(kInnerShadow);
    canvas.Rectangle(6, y + 1, client_width - 5, y + 2);
  }
  canvas.SetBrushStyle(BrushStyle::kClear);
  canvas.SetFontColor(ColorOf(TitleTextColor(canvas.Resolve(clCaptionText))));
  canvas.SetFont(TitleFont());
  canvas.TextOut(10, 6, std::string(caption) + std::string(VersionSuffix()));
}

RGBBytes TitleTextColor(RGBBytes caption_text) {
  const double worst = std::min(ContrastRatio(caption_text, ChannelsOf(kInnerHighlight)),
                                ContrastRatio(caption_text, ChannelsOf(kInnerShadow)));
  return worst >= kTitleMinContrast ? caption_text : ChannelsOf(clWhite);
}

// 10 * 96 / 72 = 13.3, hence 13.
FontRequest TitleFont() { return {"Times New Roman Cyr", -13, true, true}; }

std::string_view VersionSuffix() {
  // Static, so the returned view stays valid after the call.
  static const std::string suffix = " v" + std::string(kProgramVersion);
  return suffix;
}

}  // namespace vexmora::ui
