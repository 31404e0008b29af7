// Colours as the window's look names them: 0x00BBGGRR, or a system colour.
#pragma once

#include <cstdint>

namespace vexmora::ui {

using TColor = std::int32_t;

inline constexpr TColor kSystemColorBase = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindowText = kSystemColorBase + 8;
inline constexpr TColor clCaptionText = kSystemColorBase + 9;
inline constexpr TColor clHighlight = kSystemColorBase + 13;
inline constexpr TColor clBtnFace = kSystemColorBase + 15;
inline constexpr TColor clBtnShadow = kSystemColorBase + 16;
inline constexpr TColor clBtnHighlight = kSystemColorBase + 20;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;

struct RGBBytes {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const RGBBytes&, const RGBBytes&) = default;
};

constexpr bool IsSystemColor(TColor color) { return (static_cast<std::uint32_t>(color) & 0x80000000u) != 0; }
constexpr int SystemColorIndex(TColor color) { return static_cast<int>(static_cast<std::uint32_t>(color) & 0xFFu); }
// The channels of a plain colour by their bit fields.
constexpr RGBBytes ChannelsOf(TColor color) {
  const auto value = static_cast<std::uint32_t>(color);
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16)};
}
constexpr TColor ColorOf(RGBBytes channels) {
  return static_cast<TColor>(channels.red | channels.green << 8 | channels.blue << 16);
}

// The classic Windows scheme, for toolkits that have no system colours of their own.
RGBBytes ClassicSystemColor(int index);

// WCAG 2 relative luminance of an sRGB colour: 0 for black to 1 for white.
double RelativeLuminance(RGBBytes color);
// WCAG 2 contrast of two colours, the lighter's over the darker's: 1 (alike) to 21 (black and white).
double ContrastRatio(RGBBytes a, RGBBytes b);

}  // namespace vexmora::ui
