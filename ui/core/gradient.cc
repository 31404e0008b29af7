/*
 * Turns two colours and a direction into a cached picture, which Paint copies without computing
 * anything. Changes of colour, direction or bounds go through setters that compare with the
 * current value first, then call BuildPicture and ask the parent to repaint. TGradColors points
 * back to its strip because a colour change rebuilds the strip's picture, and it keeps the split
 * channels so that BuildPicture need not parse the colours again. While the strip is loading, new
 * bounds are stored without a rebuild; colour and direction changes still rebuild.
 */
#include "ui/core/gradient.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace vexmora::ui {

namespace {

// Pascal-style Delete: `count` characters from 1-based `index`.
std::string Delete(std::string text, std::size_t index, std::size_t count) {
  if (index < 1 || index > text.size()) return text;
  return text.erase(index - 1, count);
}

std::uint8_t LowByteOfHex(const std::string& text) {
  // text is "$" followed by hex digits.
  return static_cast<std::uint8_t>(std::stoul(text.substr(1), nullptr, 16) & 0xFF);
}

}  // namespace

// Digits are cut out by position: 0x00463720 prints as "$463720", giving red 0x20, green 0x37 and
// blue 0x46. An eight-digit value shifts the cuts, so clBtnFace, "$8000000F", gives 15 for all
// three channels.
RGBBytes SplitColor(TColor color) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "$%06X", static_cast<unsigned>(static_cast<std::uint32_t>(color)));
  const std::string text = digits;
  RGBBytes channels;
  channels.red = LowByteOfHex(Delete(text, 2, 4));
  channels.green = LowByteOfHex(Delete(Delete(text, 2, 2), 4, 2));
  channels.blue = LowByteOfHex(Delete(text, 4, 4));
  return channels;
}

TColor MakeColor(int red, int green, int blue) {
  return ColorOf({static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue)});
}

double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction < 0.5) return floor;
  if (fraction > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

TGradColors::TGradColors(TGradient* owner)
    : owner_(owner),
      start_(clBlack),
      end_(clWhite),
      start_channels_(SplitColor(clBlack)),
      end_channels_(SplitColor(clWhite)) {}

void TGradColors::SetClStart(TColor color) {
  if (color == start_) return;
  start_ = color;
  start_channels_ = SplitColor(color);
  BuildPicture(*owner_);
  owner_->RepaintNow();
}

void TGradColors::SetClEnd(TColor color) {
  if (color == end_ || color == start_) return;
  end_ = color;
  end_channels_ = SplitColor(color);
  BuildPicture(*owner_);
  owner_->RepaintNow();
}

// A new control of the original toolkit starts with empty bounds.
TGradient::TGradient(GraphicParent* parent) : parent_(parent), colors_(this) {
  // The bounds start empty and the kind starts horizontal, so each of these three calls is a real
  // change and builds the picture: a new strip has builds() at 3.
  SetWidth(127);
  SetHeight(127);
  SetKind(gkVertical);
}

void TGradient::SetKind(TGradKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  BuildPicture(*this);
  RepaintNow();
}

void TGradient::SetBounds(int left, int top, int width, int height) {
  const TRect bounds{left, top, left + width, top + height};
  if (bounds == bounds_) return;
  bounds_ = bounds;
  if (!loading_) Resize();
}

void TGradient::Resize() {
  BuildPicture(*this);
  RepaintNow();
}

void TGradient::RepaintNow() {
  if (parent_ == nullptr || !parent_->Showing()) return;
  parent_->RepaintNow(bounds_);
}

void TGradient::Paint(Canvas& canvas) const { canvas.Draw(0, 0, picture_); }

void BuildPicture(TGradient& gradient) {
  ++gradient.builds_;
  const int width = gradient.Width();
  const int height = gradient.Height();
  const TGradColors& colors = gradient.Colors();
  const RGBBytes start = colors.start_channels();
  const RGBBytes end = colors.end_channels();
  const bool vertical = gradient.Kind() == gkVertical;
  const int length = vertical ? height : width;

  const int differences[3] = {end.red - start.red, end.green - start.green, end.blue - start.blue};
  const bool divides_by_zero = length == 0 && (differences[0] != 0 || differences[1] != 0 ||
                                               differences[2] != 0);
  Picture picture(width, height, RGBBytes{255, 255, 255});
  if (!picture.empty() && !divides_by_zero) {
    double steps[3];
    for (int c = 0; c < 3; ++c) {
      steps[c] = differences[c] == 0 ? 0.0 : static_cast<double>(differences[c]) / length;
    }
    double accumulators[3] = {double(start.red), double(start.green), double(start.blue)};
    PictureSurface surface(&picture);
    Canvas canvas(&surface);
    // The step is added before drawing, so with length 100 and red going from 0 to 200, row 0 gets
    // 2 and row 99 gets 200. The pass at i = length falls outside the picture and is clipped.
    for (int i = 0; i <= length; ++i) {
      int rounded[3];
      for (int c = 0; c < 3; ++c) {
        accumulators[c] += steps[c];
        rounded[c] = static_cast<int>(static_cast<long long>(RoundHalfEven(accumulators[c])) & 0xFF);
      }
      canvas.SetPenColor(MakeColor(rounded[0], rounded[1], rounded[2]));
      canvas.MoveTo(vertical ? 0 : i, vertical ? i : 0);
      canvas.LineTo(vertical ? width : i, vertical ? i : height);
    }
  }
  gradient.picture_ = std::move(picture);
}

}  // namespace vexmora::ui
