#include "ui/core/color.h"

#include <algorithm>
#include <cmath>

namespace vexmora::ui {

RGBBytes ClassicSystemColor(int index) {
  switch (index) {
    case 8:  // window text
      return {0, 0, 0};
    case 9:   // caption text
    case 14:  // highlighted text
    case 20:  // button highlight
      return {255, 255, 255};
    case 13:  // highlight
      return {10, 36, 106};
    case 16:  // button shadow
      return {128, 128, 128};
    case 21:  // 3D dark shadow
      return {64, 64, 64};
    case 15:  // button face
    case 22:  // 3D light
    default:
      return {212, 208, 200};
  }
}

namespace {

// One sRGB channel as linear light.
double Linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(RGBBytes color) {
  return 0.2126 * Linear(color.red) + 0.7152 * Linear(color.green) + 0.0722 * Linear(color.blue);
}

double ContrastRatio(RGBBytes a, RGBBytes b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace vexmora::ui
