/*
 * Reads one image pixel as red, green and blue bytes without its alpha, or as the TColor made from
 * those bytes.
 */
#include "ui_test_util.h"

#include <cstdint>

namespace vexmora::ui::test {

TColor ColorAt(const QImage& image, int x, int y) { return ColorOf(ChannelsAt(image, x, y)); }

RGBBytes ChannelsAt(const QImage& image, int x, int y) {
  const QRgb rgb = image.pixel(x, y);
  return {static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
          static_cast<std::uint8_t>(qBlue(rgb))};
}

}  // namespace vexmora::ui::test
