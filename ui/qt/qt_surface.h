// The window's drawing surface over a QPainter: exact pixel runs, text at its
// top-left corner, unscaled picture copies.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>

#include "ui/core/surface.h"

namespace vexmora::ui::qt {

QColor ToQColor(RGBBytes color);
// A negative height is the character height, which is what Qt's pixel size means.
QFont ToQFont(const FontRequest& font);

class QtSurface : public Surface {
 public:
  explicit QtSurface(QPainter* painter) : painter_(painter) {}

  void FillRun(int left, int top, int right, int bottom, RGBBytes color) override;
  void TextOut(int x, int y, std::string_view text, const FontRequest& font, RGBBytes color) override;
  void DrawPicture(int x, int y, const Picture& picture) override;

 private:
  QPainter* painter_;
};

}  // namespace vexmora::ui::qt
