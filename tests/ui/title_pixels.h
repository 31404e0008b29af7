// The title's pixels on a painted window, the same check on every platform: how many are
// the colour the title should have, and how many stand out from both caption stripes.
#pragma once

#include <cstdlib>

#include "ui/core/color.h"
#include "ui/core/surface.h"
#include "ui/core/window_paint.h"

namespace vexmora::ui::test {

// Where "Vexmora v0.0.2" lands: from (10, 6), 13 pixels high, over the stripes only.
inline constexpr TRect kTitleArea{6, 6, 200, 24};

struct TitlePixels {
  int in_colour = 0;  // within 40 of the colour asked for in every channel
  int readable = 0;   // with the title's least contrast against each stripe colour
};

// `pixel(x, y)` gives the painted window's RGBBytes at client point (x, y).
template <typename PixelAt>
TitlePixels ReadTitle(const PixelAt& pixel, RGBBytes colour) {
  TitlePixels seen;
  for (int y = kTitleArea.top; y < kTitleArea.bottom; ++y) {
    for (int x = kTitleArea.left; x < kTitleArea.right; ++x) {
      const RGBBytes p = pixel(x, y);
      if (std::abs(p.red - colour.red) <= 40 && std::abs(p.green - colour.green) <= 40 &&
          std::abs(p.blue - colour.blue) <= 40) {
        ++seen.in_colour;
      }
      if (ContrastRatio(p, ChannelsOf(kInnerHighlight)) >= kTitleMinContrast &&
          ContrastRatio(p, ChannelsOf(kInnerShadow)) >= kTitleMinContrast) {
        ++seen.readable;
      }
    }
  }
  return seen;
}

// Caption-text colours a system may have: the white of the classic scheme, the black of
// current Windows, a grey too dim for the stripes, and a yellow that stands out from them.
inline constexpr RGBBytes kCaptionColours[] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {255, 255, 0}};

}  // namespace vexmora::ui::test
