// Pixels of the window as laid out, the same on every platform: frame, caption
// stripes, and the strip over the frame. None lies under a button or the bar.
#pragma once

#include "ui/core/color.h"
#include "ui/core/gradient.h"
#include "ui/core/window_paint.h"

namespace vexmora::ui::test {

struct ExpectedPixel {
  int x;
  int y;
  TColor color;
};

inline const ExpectedPixel kPaintedWindowPixels[] = {
    // Frame and caption stripes.
    {0, 0, kOuterHighlight},    {0, 200, kOuterHighlight},  {497, 0, kOuterHighlight},
    {498, 0, kOuterShadow},     {0, 360, kOuterShadow},     {498, 200, kOuterShadow},
    {1, 1, kInnerHighlight},    {100, 1, kInnerHighlight},  {1, 300, kInnerHighlight},
    {497, 1, kInnerShadow},     {1, 359, kInnerShadow},     {200, 359, kInnerShadow},
    {2, 2, kFillColor},         {200, 200, kFillColor},     {6, 6, kInnerHighlight},
    {6, 7, kInnerShadow},       {300, 22, kInnerHighlight}, {300, 23, kInnerShadow},
    {493, 23, kInnerShadow},    {493, 6, kInnerHighlight},  {494, 6, kFillColor},
    {5, 6, kFillColor},         {200, 24, kFillColor},      {200, 5, kFillColor},
    // The strip: its rows, over the frame's inner shadow, not over the outer edges.
    {376, 40, MakeColor(32, 55, 70)}, {496, 55, MakeColor(30, 52, 66)}, {380, 135, MakeColor(22, 38, 49)},
    {380, 359, clBlack},        {496, 358, clBlack},        {375, 100, kFillColor},
    {380, 39, kFillColor},      {497, 359, kInnerShadow},   {497, 100, kInnerShadow},
    {498, 100, kOuterShadow},   {400, 360, kOuterShadow},
};

}  // namespace vexmora::ui::test
