/*
 * Checks which pixels the Qt canvas touches, since its shapes leave out their right and bottom
 * edges and lines their end point. The fixture paints on a small white image with one pen and one
 * brush colour, then lists the pixels found in either colour. A last test covers the conversion of
 * colour values to QColor.
 */
#include "ui/canvas.h"

#include <array>

#include <gtest/gtest.h>

#include "ui_test_util.h"

namespace vexmora::ui {
namespace {

using test::ColorAt;

// Red is in the low byte, so the pen is red and the fill green on white paper.
constexpr TColor kPaper = 0x00FFFFFF;
constexpr TColor kInk = 0x000000FF;
constexpr TColor kFill = 0x0000FF00;

class CanvasTest : public ::testing::Test {
 protected:
  CanvasTest() : image_(12, 10, QImage::Format_RGB32) { image_.fill(Qt::white); }

  // Painter and canvas last for one call: painting has ended before a test reads the image, and
  // pen and brush start afresh next time. The image itself keeps what was drawn.
  template <typename Draw>
  void Paint(Draw draw) {
    QPainter painter(&image_);
    Canvas canvas(&painter);
    canvas.SetPenColor(kInk);
    canvas.SetBrushColor(kFill);
    draw(canvas);
  }

  // The pixels in `color`, as "x,y" in row order.
  std::vector<std::string> PixelsOf(TColor color) const {
    std::vector<std::string> pixels;
    for (int y = 0; y < image_.height(); ++y) {
      for (int x = 0; x < image_.width(); ++x) {
        if (ColorAt(image_, x, y) == color) pixels.push_back(std::to_string(x) + "," + std::to_string(y));
      }
    }
    return pixels;
  }

  QImage image_;
};

TEST_F(CanvasTest, LinesLeaveOutTheirEndPoint) {
  struct Case {
    const char* name;
    QPoint from, to;
    std::vector<std::string> expected;
  };
  // Expected pixels are in row order, not drawing order: the line from (4, 2) to (1, 2) lists 2,
  // 3, 4 and omits its end, 1.
  const Case cases[] = {
      {"right", {1, 2}, {4, 2}, {"1,2", "2,2", "3,2"}},
      {"left", {4, 2}, {1, 2}, {"2,2", "3,2", "4,2"}},
      {"down", {3, 1}, {3, 4}, {"3,1", "3,2", "3,3"}},
      {"up", {3, 4}, {3, 1}, {"3,2", "3,3", "3,4"}},
      {"diagonal", {1, 1}, {4, 4}, {"1,1", "2,2", "3,3"}},
      {"one pixel", {5, 5}, {6, 5}, {"5,5"}},
      {"no length", {5, 5}, {5, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the previous case's line would be counted too.
    image_.fill(Qt::white);
    Paint([&](Canvas& canvas) {
      const std::array<QPoint, 2> points = {c.from, c.to};
      canvas.Polyline(points);
    });
    EXPECT_EQ(PixelsOf(kInk), c.expected);
  }
}

TEST_F(CanvasTest, RectangleLeavesOutRightColumnAndBottomRow) {
  // Columns 1 to 4 and rows 1 to 3 are covered: ten border pixels around an inside of two.
  Paint([](Canvas& canvas) { canvas.Rectangle(1, 1, 5, 4); });
  EXPECT_EQ(PixelsOf(kInk), (std::vector<std::string>{"1,1", "2,1", "3,1", "4,1", "1,2", "4,2", "1,3", "2,3",
                                                      "3,3", "4,3"}));
  EXPECT_EQ(PixelsOf(kFill), (std::vector<std::string>{"2,2", "3,2"}));
}

TEST_F(CanvasTest, OneRowRectangleIsOneRowOfPen) {
  Paint([](Canvas& canvas) { canvas.Rectangle(2, 3, 6, 4); });
  EXPECT_EQ(PixelsOf(kInk), (std::vector<std::string>{"2,3", "3,3", "4,3", "5,3"}));
  EXPECT_TRUE(PixelsOf(kFill).empty());
}

TEST_F(CanvasTest, ClearBrushLeavesTheInsideAndAColourMakesItSolid) {
  Paint([](Canvas& canvas) {
    // Paint has already set a brush colour, which makes the brush solid, so the clear style must
    // be set after it.
    canvas.SetBrushStyle(BrushStyle::kClear);
    canvas.Rectangle(0, 0, 4, 4);
  });
  EXPECT_EQ(ColorAt(image_, 1, 1), kPaper);
  Paint([](Canvas& canvas) {
    canvas.SetBrushStyle(BrushStyle::kClear);
    canvas.SetBrushColor(kFill);
    EXPECT_EQ(canvas.brush_style(), BrushStyle::kSolid);
    canvas.Rectangle(6, 0, 10, 4);
  });
  EXPECT_EQ(ColorAt(image_, 7, 1), kFill);
}

TEST_F(CanvasTest, FillRectCoversLeftToRightMinusOne) {
  // Columns 2 and 3 of rows 3 and 4, all in the brush colour with no pen outline.
  Paint([](Canvas& canvas) { canvas.FillRect(2, 3, 4, 5); });
  EXPECT_EQ(PixelsOf(kFill), (std::vector<std::string>{"2,3", "3,3", "2,4", "3,4"}));
}

TEST(ToQColor, ReadsBgrAndResolvesSystemColours) {
  EXPECT_EQ(ToQColor(0x00463720), QColor(32, 55, 70));
  EXPECT_EQ(ToQColor(clCaptionText), QColor(255, 255, 255));
  EXPECT_EQ(ToQColor(clWindowText), QColor(0, 0, 0));
}

}  // namespace
}  // namespace vexmora::ui
