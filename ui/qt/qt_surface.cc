/*
 * Carries out the core's drawing on a QPainter: filled runs, text and pictures, with the core's
 * colours and font requests turned into Qt's.
 */
#include "ui/qt/qt_surface.h"

#include <cstdlib>

#include <QFontMetrics>
#include <QImage>

#include "ui/qt/qt_text.h"

namespace vexmora::ui::qt {

QColor ToQColor(RGBBytes color) { return QColor(color.red, color.green, color.blue); }

QFont ToQFont(const FontRequest& request) {
  QFont font(QString::fromStdString(request.face));
  // Either sign gives the same pixel size, so -13 becomes 13; 0 keeps Qt's default size.
  if (request.height != 0) font.setPixelSize(std::abs(request.height));
  font.setBold(request.bold);
  font.setItalic(request.italic);
  return font;
}

void QtSurface::FillRun(int left, int top, int right, int bottom, RGBBytes color) {
  painter_->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(color));
}

void QtSurface::TextOut(int x, int y, std::string_view text, const FontRequest& font, RGBBytes color) {
  const QFont qfont = ToQFont(font);
  painter_->save();
  painter_->setFont(qfont);
  painter_->setPen(ToQColor(color));
  const QFontMetrics metrics(qfont, painter_->device());
  // drawText places the baseline, while y is the text's top, so the ascent is added.
  painter_->drawText(QPoint(x, y + metrics.ascent()), ShownText(text));
  painter_->restore();
}

void QtSurface::DrawPicture(int x, int y, const Picture& picture) {
  // The image wraps the picture's pixels without copying them, at 4 bytes each with no row
  // padding: 100 pixels make a 400-byte row.
  const QImage image(reinterpret_cast<const uchar*>(picture.bits()), picture.width(), picture.height(),
                     picture.width() * 4, QImage::Format_RGB32);
  painter_->drawImage(QPoint(x, y), image);
}

}  // namespace vexmora::ui::qt
