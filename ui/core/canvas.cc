/*
 * Turns pen and brush drawing into filled boxes on a surface, with right and bottom edges
 * excluded. Fills, lines and frames all go through Run, which drops empty boxes, shifts by origin_
 * and resolves the colour; text and pictures apply the shift themselves. Without a surface nothing
 * is painted, yet LineTo still moves the pen.
 */
#include "ui/core/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vexmora::ui {

RGBBytes Canvas::Resolve(TColor color) const {
  if (!IsSystemColor(color)) return ChannelsOf(color);
  const int index = SystemColorIndex(color);
  return surface_ != nullptr ? surface_->SystemColor(index) : ClassicSystemColor(index);
}

void Canvas::Run(int left, int top, int right, int bottom, TColor color) {
  if (surface_ == nullptr || right <= left || bottom <= top) return;
  surface_->FillRun(left + origin_.x, top + origin_.y, right + origin_.x, bottom + origin_.y, Resolve(color));
}

void Canvas::FillRect(int left, int top, int right, int bottom) { Run(left, top, right, bottom, brush_color_); }

void Canvas::LineTo(int x, int y) {
  const TPoint from = pen_pos_;
  pen_pos_ = {x, y};
  if (from == pen_pos_) return;
  if (from.y == y) {
    // The end pixel is left out in either direction: 2 to 5 fills [2, 5), 5 to 2 fills [3, 6).
    Run(std::min(from.x, x + 1), y, std::max(from.x + 1, x), y + 1, pen_color_);
    return;
  }
  if (from.x == x) {
    Run(x, std::min(from.y, y + 1), x + 1, std::max(from.y + 1, y), pen_color_);
    return;
  }
  // Bresenham from `from` towards (x, y), stopping before the end point.
  int px = from.x;
  int py = from.y;
  const int dx = std::abs(x - px);
  const int dy = -std::abs(y - py);
  const int sx = px < x ? 1 : -1;
  const int sy = py < y ? 1 : -1;
  int error = dx + dy;
  // From (0, 0) to (3, 1) error starts at 2 and the pixels are (0, 0), (1, 0), (2, 1).
  while (px != x || py != y) {
    Run(px, py, px + 1, py + 1, pen_color_);
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      px += sx;
    }
    if (twice <= dx) {
      error += dx;
      py += sy;
    }
  }
}

void Canvas::Polyline(std::span<const TPoint> points) {
  if (points.empty()) return;
  const TPoint saved = pen_pos_;
  pen_pos_ = points.front();
  // Each segment omits its end, which the next one paints as its start; the last point stays
  // unpainted unless the path covers it otherwise.
  for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
  pen_pos_ = saved;
}

void Canvas::Rectangle(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right - left < 1 || bottom - top < 1) return;
  // Inset by one to leave the border to the pen; at a width or height of 1 or 2 this box is empty
  // and Run drops it.
  if (brush_style_ == BrushStyle::kSolid) Run(left + 1, top + 1, right - 1, bottom - 1, brush_color_);
  Run(left, top, right, top + 1, pen_color_);
  Run(left, bottom - 1, right, bottom, pen_color_);
  Run(left, top, left + 1, bottom, pen_color_);
  Run(right - 1, top, right, bottom, pen_color_);
}

void Canvas::TextOut(int x, int y, std::string_view text) {
  if (surface_ == nullptr) return;
  surface_->TextOut(x + origin_.x, y + origin_.y, text, font_, Resolve(font_color_));
}

void Canvas::Draw(int x, int y, const Picture& picture) {
  if (surface_ == nullptr || picture.empty()) return;
  surface_->DrawPicture(x + origin_.x, y + origin_.y, picture);
}

}  // namespace vexmora::ui
