/*
 * Checks at pixel level what the Qt form paints, first the frame routine alone on a plain image,
 * then a whole window on screen. The frame test compares an image with ExpectedFramePixel point by
 * point. The fixture shows a TForm1 with a magenta palette background, and its tests grab that
 * window as an RGB32 image and probe chosen points, so a spot the painting leaves uncovered turns
 * up magenta.
 */
#include "ui/window_paint.h"

#include <QTest>
#include <gtest/gtest.h>

#include "ui/unit1.h"
#include "ui_test_util.h"

namespace vexmora::ui {
namespace {

using test::ColorAt;

// The frame's pixel table, read independently of the drawing steps.
TColor ExpectedFramePixel(int x, int y, int l, int t, int r, int b, TColor outside) {
  // The order of these checks decides the corners, and r and b are inclusive. For the frame 2, 1,
  // 9, 7 the point (9, 1) lies on both the right and the top edge and comes out as kOuterShadow,
  // because shadow is tested before highlight.
  if (x < l || x > r || y < t || y > b) return outside;
  if (x == r || y == b) return kOuterShadow;
  if (y == t || x == l) return kOuterHighlight;
  // The inner ring follows the same order one pixel further in: (8, 2) is on its right and top
  // edges and gets kInnerShadow.
  if (x == r - 1 || y == b - 1) return kInnerShadow;
  if (y == t + 1 || x == l + 1) return kInnerHighlight;
  return kFillColor;
}

TEST(PaintWindowFrame, MatchesThePixelTableAtAnOffset) {
  // The image is larger than the frame on all four sides, with columns 0 to 1 and 10 to 13 and
  // rows 0 and 8 to 10 left over, so painting outside the given rectangle shows as a mismatch.
  QImage image(14, 11, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  constexpr TColor kMagenta = 0x00FF00FF;
  QPainter painter(&image);
  Canvas canvas(&painter);
  PaintWindowFrame(canvas, 2, 1, 9, 7, kInnerHighlight, kFillColor, kInnerShadow, kOuterHighlight, kOuterShadow);
  painter.end();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      EXPECT_EQ(ColorAt(image, x, y), ExpectedFramePixel(x, y, 2, 1, 9, 7, kMagenta)) << x << "," << y;
  }
  // The brush and pen stay set after the call, so whatever draws next on the same canvas starts
  // with these values.
  EXPECT_EQ(canvas.brush_color(), kFillColor);
  EXPECT_EQ(canvas.brush_style(), BrushStyle::kSolid);
  EXPECT_EQ(canvas.pen_color(), kInnerShadow);
}

class PaintedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm1>(std::make_unique<test::FakeChooser>(), std::make_unique<test::FakeChooser>());
    // A background that must never show.
    QPalette palette = form_->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    form_->setPalette(palette);
    form_->show();
    // A fatal failure in SetUp keeps the test body from running, so no test grabs a window that
    // never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  QImage Shot() const { return form_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  std::unique_ptr<TForm1> form_;
};

TEST_F(PaintedWindowTest, FrameAndStripesAsLaidOut) {
  const QImage shot = Shot();
  ASSERT_EQ(shot.size(), QSize(499, 361));
  struct Case {
    int x, y;
    TColor expected;
  };
  const Case cases[] = {
      {0, 0, kOuterHighlight},   {0, 200, kOuterHighlight}, {497, 0, kOuterHighlight},
      {498, 0, kOuterShadow},    {0, 360, kOuterShadow},    {498, 200, kOuterShadow},
      {1, 1, kInnerHighlight},   {100, 1, kInnerHighlight}, {1, 300, kInnerHighlight},
      {497, 1, kInnerShadow},    {1, 359, kInnerShadow},    {200, 359, kInnerShadow},
      {2, 2, kFillColor},        {200, 200, kFillColor},    {6, 6, kInnerHighlight},
      {6, 7, kInnerShadow},      {300, 22, kInnerHighlight}, {300, 23, kInnerShadow},
      {493, 23, kInnerShadow},   {493, 6, kInnerHighlight}, {494, 6, kFillColor},
      {5, 6, kFillColor},        {200, 24, kFillColor},     {200, 5, kFillColor},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorAt(shot, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(PaintedWindowTest, StripCoversTheFrameButNotCloseOrTheOuterEdges) {
  const QImage shot = Shot();
  struct Case {
    int x, y;
    TColor expected;
  };
  // The strip starts at column 376 and row 40, and its neighbours at 375 and 39 keep the fill. At
  // (380, 359) it covers the frame's inner shadow row, while column 497 and row 360 stay the
  // frame's.
  const Case cases[] = {
      {376, 40, MakeColor(32, 55, 70)}, {496, 55, MakeColor(30, 52, 66)}, {380, 135, MakeColor(22, 38, 49)},
      {380, 359, clBlack},              {496, 358, clBlack},              {375, 100, kFillColor},
      {380, 39, kFillColor},            {497, 359, kInnerShadow},         {497, 100, kInnerShadow},
      {498, 100, kOuterShadow},         {400, 360, kOuterShadow},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorAt(shot, c.x, c.y), c.expected) << c.x << "," << c.y;
  // Inside Close's bevel: the button's face, not the strip's row 276.
  const QColor face = form_->Button1->palette().color(QPalette::Button);
  EXPECT_EQ(QColor(shot.pixel(404, 316)), face);
  EXPECT_EQ(QColor(shot.pixel(470, 332)), face);
}

TEST_F(PaintedWindowTest, WhiteTextOverTheSurfaceAndNoBackgroundAnywhere) {
  const QImage shot = Shot();
  const auto count_white = [&](QRect area) {
    int white = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c(shot.pixel(x, y));
        if (c.red() >= 240 && c.green() >= 240 && c.blue() >= 240) ++white;
      }
    }
    return white;
  };
  EXPECT_GT(count_white(QRect(10, 6, 120, 18)), 20) << "title";
  // This area also holds the frame's left edge and the start of the stripes, so a count of zero
  // needs both highlight colours to stay below 240 in some channel.
  EXPECT_EQ(count_white(QRect(0, 0, 10, 40)), 0) << "nothing left of the title";
  EXPECT_GT(count_white(form_->Label1->geometry()), 20);
  EXPECT_GT(count_white(form_->Label2->geometry()), 5);
  // The labels are transparent: their corners show the fill.
  EXPECT_EQ(ColorAt(shot, form_->Label2->geometry().right(), 292), kFillColor);

  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x)
      ASSERT_NE(shot.pixel(x, y), qRgb(255, 0, 255)) << x << "," << y;
  }
}

TEST_F(PaintedWindowTest, StripesFollowTheClientWidthAndFrameTheOuterSize) {
  form_->resize(300, 200);
  QCoreApplication::processEvents();
  const QImage shot = Shot();
  ASSERT_EQ(shot.size(), QSize(300, 200));
  // The stripes end six pixels short of the width: 300 - 6 = 294 here, as 499 - 6 = 493 at the
  // full size.
  EXPECT_EQ(ColorAt(shot, 294, 6), kInnerHighlight);
  EXPECT_EQ(ColorAt(shot, 295, 6), kFillColor);
  EXPECT_EQ(ColorAt(shot, 299, 0), kOuterShadow);
  EXPECT_EQ(ColorAt(shot, 0, 199), kOuterShadow);
  EXPECT_EQ(ColorAt(shot, 298, 100), kInnerShadow);
}

TEST_F(PaintedWindowTest, ProgressBarPaintsSeparateChunks) {
  const QColor highlight = ToQColor(clHighlight);
  const auto bar_pixel = [&](int x) { return QColor(form_->ProgressBar1->grab().toImage().pixel(x, 12)); };
  EXPECT_NE(bar_pixel(3), highlight);
  form_->progress_sink()(50);
  // Inner height 21 gives chunks 14 wide with gaps of 2; half of 317 ends in the chunk at 146.
  EXPECT_EQ(bar_pixel(3), highlight);
  EXPECT_EQ(bar_pixel(15), highlight);
  EXPECT_NE(bar_pixel(16), highlight);
  EXPECT_NE(bar_pixel(17), highlight);
  EXPECT_EQ(bar_pixel(18), highlight);
  // Chunks start at 2 + 16n. The tenth covers 146 to 159, and the next would start at 162, beyond
  // the filled half that ends near 160.
  EXPECT_EQ(bar_pixel(159), highlight);
  EXPECT_NE(bar_pixel(170), highlight);
}

}  // namespace
}  // namespace vexmora::ui
