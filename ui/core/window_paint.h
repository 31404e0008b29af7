// The window's own look: dark fill, double bevel, striped caption bar with the title.
#pragma once

#include <string_view>

#include "ui/core/canvas.h"

namespace vexmora::ui {

inline constexpr TColor kFillColor = 0x00463720;
inline constexpr TColor kOuterHighlight = 0x004F3E24;
inline constexpr TColor kInnerHighlight = 0x00624D2D;
inline constexpr TColor kInnerShadow = 0x00322716;
inline constexpr TColor kOuterShadow = 0x00000000;

// right and bottom are the frame's last column and row, inclusive.
void PaintWindowFrame(Canvas& canvas, int left, int top, int right, int bottom, TColor inner_highlight,
                      TColor fill, TColor inner_shadow, TColor outer_highlight, TColor outer_shadow);

// Stripes from row 6 to 23 up to client_width - 5, then the caption and the version over them.
void PaintCaptionBar(Canvas& canvas, int client_width, std::string_view caption);

// The least contrast the title keeps with each of the two stripe colours behind it.
inline constexpr double kTitleMinContrast = 3.0;
// The system's caption-text colour where it keeps kTitleMinContrast with both stripe
// colours (the worse of the two counts), else white.
RGBBytes TitleTextColor(RGBBytes caption_text);

// 10 pt at 96 pixels per inch; the window's other measures are not scaled either.
FontRequest TitleFont();
// What the caption bar shows after the caption.
std::string_view VersionSuffix();

}  // namespace vexmora::ui
