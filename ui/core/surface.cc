/*
 * Keeps an image as packed 32-bit pixels in one vector, row after row, and lets a Canvas draw into
 * it through PictureSurface. Fills and picture copies are clipped here to the target's size. Text
 * is recorded in a list beside the image and leaves the pixels untouched.
 */
#include "ui/core/surface.h"

#include <algorithm>

namespace vexmora::ui {

namespace {

constexpr std::uint32_t Pack(RGBBytes c) { return 0xFF000000u | c.red << 16 | c.green << 8 | c.blue; }

}  // namespace

Picture::Picture(int width, int height, RGBBytes fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Pack(fill)) {
  // A picture with one zero side drops the other too, so 127 by 0 compares equal to a default
  // Picture.
  if (pixels_.empty()) width_ = height_ = 0;
}

RGBBytes Picture::Pixel(int x, int y) const {
  const std::uint32_t value = pixels_[static_cast<std::size_t>(y) * width_ + x];
  return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

void Picture::Fill(int left, int top, int right, int bottom, RGBBytes color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  const std::uint32_t packed = Pack(color);
  for (int y = top; y < bottom; ++y) {
    std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
    // A run that starts past the right edge, such as columns 6 to 8 of a picture 4 wide, shrinks
    // to nothing here instead of ending before it starts.
    std::fill(row + std::min(left, right), row + right, packed);
  }
}

void Picture::Draw(int x, int y, const Picture& source) {
  const int left = std::max(x, 0);
  const int right = std::min(x + source.width_, width_);
  if (right <= left) return;
  for (int row = std::max(y, 0); row < std::min(y + source.height_, height_); ++row) {
    // The offsets skip what was clipped: at x = -3 copying starts from source column 3.
    const std::uint32_t* from = source.pixels_.data() + static_cast<std::size_t>(row - y) * source.width_ + (left - x);
    std::copy_n(from, right - left, pixels_.data() + static_cast<std::size_t>(row) * width_ + left);
  }
}

void PictureSurface::FillRun(int left, int top, int right, int bottom, RGBBytes color) {
  target_->Fill(left, top, right, bottom, color);
}

void PictureSurface::TextOut(int x, int y, std::string_view text, const FontRequest& font, RGBBytes color) {
  texts_.push_back({x, y, std::string(text), font, color});
}

void PictureSurface::DrawPicture(int x, int y, const Picture& picture) { target_->Draw(x, y, picture); }

}  // namespace vexmora::ui
