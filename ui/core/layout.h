// Where everything on the window stands, in pixels at 96 pixels per inch.
#pragma once

#include "conversion/version.h"
#include "ui/core/color.h"
#include "ui/core/surface.h"

namespace vexmora::ui {

using vexmora::kProgramTitle;

struct TControlLayout {
  int left;
  int top;
  int width;
  int height;
  const char* text;
  TRect Bounds() const { return {left, top, left + width, top + height}; }
};

namespace layout {

inline constexpr TPoint kFormPosition{261, 151};
inline constexpr TSize kFormSize{499, 361};

inline constexpr TControlLayout kButton1{400, 312, 75, 25, "Close"};
inline constexpr TControlLayout kButton2{24, 48, 145, 25, "Extract BIN files from SHX"};
inline constexpr TControlLayout kButton3{24, 96, 145, 25, "Create SHX file from BINs"};
inline constexpr TControlLayout kGradient1{376, 40, 121, 320, nullptr};
inline constexpr TControlLayout kProgressBar1{24, 312, 321, 25, nullptr};
// The labels size themselves to their text; these are its size in the window's font.
inline constexpr TControlLayout kLabel1{24, 136, 333, 13,
                                        "Warning! Currently program doesn't make any changes in SHX header!"};
inline constexpr TControlLayout kLabel2{24, 292, 44, 13, "Progress:"};

inline constexpr TColor kGradientStart = 0x00463720;
inline constexpr TColor kGradientEnd = clBlack;
inline constexpr TColor kLabelColor = clWhite;

inline constexpr int kProgressMin = 0;
inline constexpr int kProgressMax = 100;

// One entry each: what the dialog shows, and the pattern it lists.
inline constexpr const char* kOpenDlgFilterName = "Flash Files (*.SHX)";
inline constexpr const char* kOpenDlgFilterPattern = "*.shx";
inline constexpr const char* kOpen2FilterName = "List of binary files (*.LST)";
inline constexpr const char* kOpen2FilterPattern = "*.lst";
inline constexpr const char* kOpen2DefaultExt = "lst";

}  // namespace layout

// "MS Sans Serif" with a character height of 11 pixels: the window's, the buttons' and the labels'.
FontRequest WindowFont();

}  // namespace vexmora::ui
