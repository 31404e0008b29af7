/*
 * Draws on a 12 by 10 in-memory picture and checks which pixels changed, pinning down the edge
 * rules of lines, rectangles and fills. Calls go from the canvas through a PictureSurface into the
 * picture, and text is read back from the surface's record of it. Lines leave out their end point,
 * and rectangles leave out their right column and bottom row. The last test swaps in another
 * surface to show where system colours come from.
 */
#include "ui/core/canvas.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexmora::ui {
namespace {

// Paper, pen and brush differ, so a pixel's colour tells what drew it. TColor holds red in its low
// byte: the pen is red, the brush green.
constexpr RGBBytes kPaper{255, 255, 255};
constexpr TColor kInk = 0x000000FF;
constexpr TColor kFill = 0x0000FF00;

class CanvasTest : public ::testing::Test {
 protected:
  CanvasTest() : picture_(12, 10, kPaper), surface_(&picture_), canvas_(&surface_) {
    canvas_.SetPenColor(kInk);
    canvas_.SetBrushColor(kFill);
  }

  // The pixels in `color`, as "x,y" in row order.
  std::vector<std::string> PixelsOf(TColor color) const {
    std::vector<std::string> pixels;
    for (int y = 0; y < picture_.height(); ++y) {
      for (int x = 0; x < picture_.width(); ++x) {
        if (picture_.Pixel(x, y) == ChannelsOf(color)) pixels.push_back(std::to_string(x) + "," + std::to_string(y));
      }
    }
    return pixels;
  }

  // The order matters: members are built from top to bottom, and the surface and canvas each take
  // the address of the one above.
  Picture picture_;
  PictureSurface surface_;
  Canvas canvas_;
};

// Expected pixels are in PixelsOf's row order, not drawing order: the line from 4 to 1 is listed
// as 2, 3, 4, with column 1 left out as its end.
TEST_F(CanvasTest, LinesLeaveOutTheirEndPoint) {
  struct Case {
    const char* name;
    TPoint from, to;
    std::vector<std::string> expected;
  };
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
    // Assigning into the same object wipes the last case's line while the surface's pointer stays
    // valid.
    picture_ = Picture(12, 10, kPaper);
    const std::array<TPoint, 2> points = {c.from, c.to};
    canvas_.Polyline(points);
    EXPECT_EQ(PixelsOf(kInk), c.expected);
  }
}

// The second line supplies 3,0, which the first left out as its end. The last one starts at 3,2;
// had Polyline moved the pen, it would start at 10,8.
TEST_F(CanvasTest, LineToMovesThePenAndPolylineDoesNot) {
  canvas_.MoveTo(0, 0);
  canvas_.LineTo(3, 0);
  canvas_.LineTo(3, 2);
  const std::array<TPoint, 2> elsewhere = {TPoint{8, 8}, TPoint{10, 8}};
  canvas_.Polyline(elsewhere);
  canvas_.LineTo(5, 2);
  EXPECT_EQ(PixelsOf(kInk), (std::vector<std::string>{"0,0", "1,0", "2,0", "3,0", "3,1", "3,2", "4,2", "8,8", "9,8"}));
}

// Columns 1 to 4 and rows 1 to 3 are covered: 12 pixels, 10 in the pen's outline and 2 inside for
// the brush.
TEST_F(CanvasTest, RectangleLeavesOutRightColumnAndBottomRow) {
  canvas_.Rectangle(1, 1, 5, 4);
  EXPECT_EQ(PixelsOf(kInk), (std::vector<std::string>{"1,1", "2,1", "3,1", "4,1", "1,2", "4,2", "1,3", "2,3",
                                                      "3,3", "4,3"}));
  EXPECT_EQ(PixelsOf(kFill), (std::vector<std::string>{"2,2", "3,2"}));
}

TEST_F(CanvasTest, OneRowRectangleIsOneRowOfPen) {
  canvas_.Rectangle(2, 3, 6, 4);
  EXPECT_EQ(PixelsOf(kInk), (std::vector<std::string>{"2,3", "3,3", "4,3", "5,3"}));
  EXPECT_TRUE(PixelsOf(kFill).empty());
}

TEST_F(CanvasTest, ClearBrushLeavesTheInsideAndAColourMakesItSolid) {
  canvas_.SetBrushStyle(BrushStyle::kClear);
  canvas_.Rectangle(0, 0, 4, 4);
  EXPECT_EQ(picture_.Pixel(1, 1), kPaper);
  // Setting a colour is enough to end the clear style; no SetBrushStyle call is needed.
  canvas_.SetBrushColor(kFill);
  EXPECT_EQ(canvas_.brush_style(), BrushStyle::kSolid);
  canvas_.Rectangle(6, 0, 10, 4);
  EXPECT_EQ(picture_.Pixel(7, 1), ChannelsOf(kFill));
}

TEST_F(CanvasTest, FillRectCoversLeftToRightMinusOne) {
  canvas_.FillRect(2, 3, 4, 5);
  EXPECT_EQ(PixelsOf(kFill), (std::vector<std::string>{"2,3", "3,3", "2,4", "3,4"}));
}

TEST_F(CanvasTest, OriginShiftsEverythingAndTextKeepsItsFontAndColour) {
  canvas_.SetOrigin({5, 4});
  canvas_.FillRect(0, 0, 2, 1);
  canvas_.SetFont({"Face", -13, true, false});
  canvas_.SetFontColor(clCaptionText);
  canvas_.TextOut(1, 2, "hi");
  EXPECT_EQ(PixelsOf(kFill), (std::vector<std::string>{"5,4", "6,4"}));
  // Stops the test here if no text was recorded, before element 0 is read.
  ASSERT_EQ(surface_.texts().size(), 1u);
  const PictureSurface::Text& text = surface_.texts()[0];
  // The origin is added to the text position as well: 5 + 1 and 4 + 2 both give 6.
  EXPECT_EQ(text.x, 6);
  EXPECT_EQ(text.y, 6);
  EXPECT_EQ(text.text, "hi");
  EXPECT_EQ(text.font, (FontRequest{"Face", -13, true, false}));
  EXPECT_EQ(text.color, (RGBBytes{255, 255, 255}));
}

// System colours come from the surface, so each platform shows its own.
TEST_F(CanvasTest, SystemColoursResolveThroughTheSurface) {
  class Tinted : public PictureSurface {
   public:
    using PictureSurface::PictureSurface;
    // Puts the index into red, so a result shows both that this override ran and which index it
    // was given.
    RGBBytes SystemColor(int index) const override { return {static_cast<std::uint8_t>(index), 1, 2}; }
  };
  Tinted tinted(&picture_);
  Canvas canvas(&tinted);
  EXPECT_EQ(canvas.Resolve(clBtnFace), (RGBBytes{15, 1, 2}));
  // A plain colour is split into its channels without asking the surface: 0x20, 0x37 and 0x46 are
  // 32, 55 and 70.
  EXPECT_EQ(canvas.Resolve(0x00463720), (RGBBytes{32, 55, 70}));
  EXPECT_EQ(Canvas(&surface_).Resolve(clBtnFace), (RGBBytes{212, 208, 200}));
  EXPECT_EQ(Canvas(&surface_).Resolve(clCaptionText), (RGBBytes{255, 255, 255}));
}

}  // namespace
}  // namespace vexmora::ui
