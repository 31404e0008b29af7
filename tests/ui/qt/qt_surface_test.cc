/*
 * Draws through QtSurface onto a small in-memory image and reads the pixels back, so that an error
 * of one pixel shows. Each painter lives in an inner block, because painting has to end before the
 * image is read. Fonts are checked by the face Qt resolves, which needs the Liberation fonts
 * installed.
 */
#include "ui/qt/qt_surface.h"

#include <QFontInfo>
#include <gtest/gtest.h>

#include "ui/core/canvas.h"
#include "ui/core/layout.h"
#include "ui/core/window_paint.h"
#include "ui_test_util.h"

namespace vexmora::ui::qt {
namespace {

using test::ChannelsAt;

// Exact runs and copies: nothing blended, nothing scaled, nothing one pixel off.
TEST(QtSurface, FillsRunsAndCopiesPicturesExactly) {
  QImage image(12, 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QtSurface surface(&painter);
    // Right and bottom edges are exclusive: this fills x 2 to 3 and y 3 to 4.
    surface.FillRun(2, 3, 4, 5, {1, 2, 3});
    Picture picture(3, 2, {9, 8, 7});
    // One picture pixel, (1, 1), differs; drawn at (7, 6), it lands on (8, 7).
    picture.Fill(1, 1, 2, 2, {200, 100, 50});
    surface.DrawPicture(7, 6, picture);
  }
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 12; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      RGBBytes expected{255, 255, 255};
      if (x >= 2 && x < 4 && y >= 3 && y < 5) expected = {1, 2, 3};
      if (x >= 7 && x < 10 && y >= 6 && y < 8) expected = (x == 8 && y == 7) ? RGBBytes{200, 100, 50} : RGBBytes{9, 8, 7};
      EXPECT_EQ(ChannelsAt(image, x, y), expected);
    }
  }
}

// GDI places text by its top-left corner; Qt by its baseline.
TEST(QtSurface, TextHangsFromItsTopLeftCorner) {
  QImage image(200, 40, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    QtSurface surface(&painter);
    surface.TextOut(10, 12, "Hdg", TitleFont(), {255, 255, 255});
  }
  int top = -1;
  int bottom = -1;
  int left = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Faint pixels from smoothed glyph edges do not count as text.
      if (qRed(image.pixel(x, y)) < 128) continue;
      if (top < 0) top = y;
      bottom = y;
      if (left < 0 || x < left) left = x;
    }
  }
  ASSERT_GE(top, 0) << "no text drawn";
  EXPECT_GE(top, 12);
  EXPECT_LE(top, 16) << "the cap height starts just below the internal leading";
  EXPECT_LE(bottom, 12 + 16) << "descenders end within the font's height";
  EXPECT_GE(left, 10);
}

TEST(ToQFont, RequestsTheFaceAtItsCharacterHeight) {
  // QFontInfo describes the font actually found, where QFont would only repeat the request.
  const QFontInfo title(ToQFont(TitleFont()));
  EXPECT_EQ(title.family(), "Liberation Serif");
  EXPECT_EQ(title.pixelSize(), 13);
  EXPECT_TRUE(title.bold());
  EXPECT_TRUE(title.italic());
  const QFontInfo window(ToQFont(WindowFont()));
  EXPECT_EQ(window.family(), "Liberation Sans");
  EXPECT_EQ(window.pixelSize(), 11);
  EXPECT_FALSE(window.bold());
}

}  // namespace
}  // namespace vexmora::ui::qt
