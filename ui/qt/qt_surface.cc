#include "ui/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QFontMetrics>

namespace vexmora::ui {

namespace {

QColor SystemColor(int index) {
  switch (index) {
    case 8:   // window text
      return QColor(0, 0, 0);
    case 9:   // caption text
    case 20:  // button highlight
      return QColor(255, 255, 255);
    case 13:  // highlight
      return QColor(10, 36, 106);
    case 16:  // button shadow
      return QColor(128, 128, 128);
    case 15:  // button face
    default:
      return QColor(212, 208, 200);
  }
}

}  // namespace

QColor ToQColor(TColor color) {
  const auto value = static_cast<std::uint32_t>(color);
  if (value & 0x80000000u) return SystemColor(static_cast<int>(value & 0xFFu));
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void Canvas::Run(int left, int top, int right, int bottom, TColor color) {
  if (painter_ == nullptr || right <= left || bottom <= top) return;
  painter_->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(color));
}

void Canvas::FillRect(int left, int top, int right, int bottom) {
  Run(left, top, right, bottom, brush_color_);
}

void Canvas::LineTo(int x, int y) {
  const QPoint from = pen_pos_;
  pen_pos_ = QPoint(x, y);
  if (from == pen_pos_) return;
  if (from.y() == y) {
    Run(std::min(from.x(), x + 1), y, std::max(from.x() + 1, x), y + 1, pen_color_);
    return;
  }
  if (from.x() == x) {
    Run(x, std::min(from.y(), y + 1), x + 1, std::max(from.y() + 1, y), pen_color_);
    return;
  }
  // Bresenham from `from` towards (x, y), stopping before the end point.
  int px = from.x();
  int py = from.y();
  const int dx = std::abs(x - px);
  const int dy = -std::abs(y - py);
  const int sx = px < x ? 1 : -1;
  const int sy = py < y ? 1 : -1;
  int error = dx + dy;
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

void Canvas::Polyline(std::span<const QPoint> points) {
  if (points.empty()) return;
  const QPoint saved = pen_pos_;
  pen_pos_ = points.front();
  for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i].x(), points[i].y());
  pen_pos_ = saved;
}

void Canvas::Rectangle(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right - left < 1 || bottom - top < 1) return;
  if (brush_style_ == BrushStyle::kSolid) Run(left + 1, top + 1, right - 1, bottom - 1, brush_color_);
  Run(left, top, right, top + 1, pen_color_);
  Run(left, bottom - 1, right, bottom, pen_color_);
  Run(left, top, left + 1, bottom, pen_color_);
  Run(right - 1, top, right, bottom, pen_color_);
}

void Canvas::TextOut(int x, int y, const QString& text) {
  if (painter_ == nullptr) return;
  painter_->save();
  painter_->setFont(font_);
  painter_->setPen(ToQColor(font_color_));
  const QFontMetrics metrics(font_, painter_->device());
  painter_->drawText(QPoint(x, y + metrics.ascent()), text);
  painter_->restore();
}

void Canvas::Draw(int x, int y, const QImage& picture) {
  if (painter_ == nullptr || picture.isNull()) return;
  painter_->drawImage(QPoint(x, y), picture);
}

}  // namespace vexmora::ui
