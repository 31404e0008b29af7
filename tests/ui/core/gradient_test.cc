/*
 * Checks the colour arithmetic behind a gradient strip, then the strip itself: when it rebuilds
 * its picture, when it asks its parent to repaint, and which colours the rows or columns get. A
 * strip of n steps adds (end - start) / n before its first row or column, so the first is already
 * one step past the start colour and the last reaches the end colour. Setters drive the rebuilds,
 * which builds() counts and the fake parent's list of areas complements. The order of setters
 * matters, since an end colour equal to the current start is ignored.
 */
#include "ui/core/gradient.h"

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace vexmora::ui {

// The test framework finds this by argument-dependent lookup, which doesn't look into an unnamed
// namespace, so it stands outside the one below. The int casts print channels as numbers, not
// characters.
void PrintTo(const RGBBytes& c, std::ostream* os) {
  *os << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")";
}

namespace {

// A parent window that counts the repaints the strip asks of it.
class FakeParent : public GraphicParent {
 public:
  bool Showing() const override { return showing; }
  void RepaintNow(const TRect& area) override { repaints.push_back(area); }
  // Shown unless a test says otherwise. With false, the strip still rebuilds but asks for no
  // repaint.
  bool showing = true;
  std::vector<TRect> repaints;
};

// Up to six hex digits the channels are the usual bytes. In the seven-digit case the last digit,
// 7, is the low digit of all three channels; in the eight-digit cases all three equal the last two
// digits. A system colour is thus split by its digits, not looked up.
TEST(SplitColor, FollowsTheHexTextRule) {
  struct Case {
    const char* name;
    std::uint32_t color;
    RGBBytes expected;
  };
  const Case cases[] = {
      {"window fill", 0x00463720, {32, 55, 70}},
      {"black", 0x00000000, {0, 0, 0}},
      {"white", 0x00FFFFFF, {255, 255, 255}},
      {"system colour", 0x8000000F, {15, 15, 15}},
      {"all ones", 0xFFFFFFFF, {255, 255, 255}},
      {"seven digits", 0x01234567, {0x67, 0x47, 0x27}},
      {"eight digits", 0x12345678, {0x78, 0x78, 0x78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitColor(static_cast<TColor>(c.color)), c.expected);
  }
}

TEST(SplitColor, MatchesBitFieldsUpToSixDigits) {
  // The odd-sized step samples 4,094 colours and shifts the low byte by 3 each time, so the three
  // channels vary without trying all 16 million values.
  for (std::uint32_t color = 0; color <= 0x00FFFFFF; color += 4099) {
    ASSERT_EQ(SplitColor(static_cast<TColor>(color)), ChannelsOf(static_cast<TColor>(color))) << std::hex << color;
  }
}

TEST(MakeColor, KeepsTheLowByteOfEachChannel) {
  EXPECT_EQ(MakeColor(32, 55, 70), 0x00463720);
  // -1 has the low byte 255 and 256 has 0, so out-of-range channels wrap instead of being clamped
  // or spilling into a neighbour.
  EXPECT_EQ(MakeColor(-1, 256, 0), 0x000000FF);
  EXPECT_EQ(MakeColor(255, 255, 255), 0x00FFFFFF);
  EXPECT_EQ(MakeColor(0, 511, -256), 0x0000FF00);
}

// Rounding halves away from zero would turn 66.5 into 67; here it gives 66. The window strip test
// below meets both 66.5 and 38.5.
TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},      {66.5, 66},
                                             {38.5, 38}, {-0.5, 0},  {-1.5, -2},    {2.4999, 2},
                                             {2.5001, 3}, {-0.1, 0}, {31.9, 32}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(RoundHalfEven(value), expected) << value;
}

TEST(TGradient, NewStripIsVerticalBlackToWhiteBuiltThreeTimes) {
  FakeParent parent;
  TGradient strip(&parent);
  EXPECT_EQ(strip.Width(), 127);
  EXPECT_EQ(strip.Height(), 127);
  EXPECT_EQ(strip.Kind(), gkVertical);
  EXPECT_EQ(strip.Colors().clStart(), clBlack);
  EXPECT_EQ(strip.Colors().clEnd(), clWhite);
  EXPECT_EQ(strip.builds(), 3);
  const Picture& picture = strip.picture();
  ASSERT_EQ(picture.width(), 127);
  ASSERT_EQ(picture.height(), 127);
  // One step is 255 / 127 = 2.008, so the top row rounds to 2 and row 125, after 126 steps, to
  // 253.
  EXPECT_EQ(picture.Pixel(0, 0), (RGBBytes{2, 2, 2}));
  EXPECT_EQ(picture.Pixel(126, 0), (RGBBytes{2, 2, 2}));
  EXPECT_EQ(picture.Pixel(60, 125), (RGBBytes{253, 253, 253}));
  EXPECT_EQ(picture.Pixel(0, 126), (RGBBytes{255, 255, 255}));
  EXPECT_EQ(picture.Pixel(126, 126), (RGBBytes{255, 255, 255}));
}

// The window's own strip, given its stored properties in their stored order.
void LoadLikeTheWindow(TGradient& strip) {
  strip.SetLoading(true);
  strip.SetLeft(376);
  strip.SetTop(40);
  strip.SetWidth(121);
  strip.SetHeight(320);
  // Start must come before end: a new strip starts at black, so setting the end to black first
  // would be ignored and leave it white.
  strip.Colors().SetClStart(0x00463720);
  strip.Colors().SetClEnd(clBlack);
  strip.SetKind(gkVertical);
  strip.SetLoading(false);
}

// While loading, new bounds leave the old 127 by 127 picture in place; the next rebuild picks up
// the new size.
TEST(TGradient, LoadingBoundsRebuildNothing) {
  FakeParent parent;
  TGradient strip(&parent);
  const int before = strip.builds();
  strip.SetLoading(true);
  strip.SetBounds(376, 40, 121, 320);
  EXPECT_EQ(strip.builds(), before);
  EXPECT_EQ(strip.picture().width(), 127);
  EXPECT_EQ(strip.picture().height(), 127);
}

TEST(TGradient, WindowStripRowsRoundByAccumulationAndTiesToEven) {
  FakeParent parent;
  parent.showing = false;
  TGradient strip(&parent);
  const int before = strip.builds();
  LoadLikeTheWindow(strip);
  EXPECT_EQ(strip.builds(), before + 2) << "start and end colours rebuild; bounds and kind do not";
  EXPECT_TRUE(parent.repaints.empty()) << "no window yet";
  const Picture& picture = strip.picture();
  ASSERT_EQ(picture.width(), 121);
  ASSERT_EQ(picture.height(), 320);
  // Over 320 rows, blue falls by 70 / 320 = 0.21875 a row. Row 15 is 16 steps down, at exactly
  // 66.5, and goes to 66. Green falls by 0.171875 and reaches exactly 38.5 in row 95, which goes
  // to 38.
  const std::pair<int, RGBBytes> rows[] = {
      {0, {32, 55, 70}}, {15, {30, 52, 66}}, {95, {22, 38, 49}}, {318, {0, 0, 0}}, {319, {0, 0, 0}}};
  for (const auto& [row, expected] : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(picture.Pixel(0, row), expected);
    EXPECT_EQ(picture.Pixel(120, row), expected);
  }
}

// The new strip runs from black to white. An end of black matches the start and is dropped, but a
// start of white is taken, leaving one flat colour.
TEST(TGradient, EndEqualToStartIsIgnoredButStartEqualToEndIsNot) {
  FakeParent parent;
  TGradient strip(&parent);
  const int before = strip.builds();
  strip.Colors().SetClEnd(clBlack);
  EXPECT_EQ(strip.Colors().clEnd(), clWhite);
  EXPECT_EQ(strip.builds(), before);

  strip.Colors().SetClStart(clWhite);
  EXPECT_EQ(strip.Colors().clStart(), clWhite);
  const Picture& picture = strip.picture();
  for (int y = 0; y < picture.height(); y += 7) {
    for (int x = 0; x < picture.width(); x += 9)
      ASSERT_EQ(picture.Pixel(x, y), (RGBBytes{255, 255, 255})) << x << "," << y;
  }
}

TEST(TGradient, UnchangedValuesNeitherRebuildNorRepaint) {
  FakeParent parent;
  TGradient strip(&parent);
  // Forgets repaints asked for during construction, so those counted below come from the setters.
  parent.repaints.clear();
  const int before = strip.builds();

  strip.Colors().SetClStart(clBlack);
  strip.Colors().SetClEnd(clWhite);
  strip.SetKind(gkVertical);
  strip.SetBounds(strip.Left(), strip.Top(), strip.Width(), strip.Height());
  EXPECT_EQ(strip.builds(), before);
  EXPECT_TRUE(parent.repaints.empty());

  // A real change repaints the strip's own rectangle before the setter returns.
  strip.Colors().SetClEnd(0x00808080);
  EXPECT_EQ(strip.builds(), before + 1);
  ASSERT_EQ(parent.repaints.size(), 1u);
  EXPECT_EQ(parent.repaints[0], (TRect{0, 0, 127, 127}));
}

TEST(TGradient, MovingRebuildsTheSamePicture) {
  FakeParent parent;
  TGradient strip(&parent);
  // A copy, so that the comparison after the move is between two separate pictures.
  const Picture before = strip.picture();
  const int builds = strip.builds();
  strip.SetLeft(10);
  EXPECT_EQ(strip.builds(), builds + 1);
  EXPECT_EQ(strip.picture(), before);
  // The rectangle holds edges, not sizes: left 10 plus width 127 gives right 137.
  EXPECT_EQ(parent.repaints.back(), (TRect{10, 0, 137, 127}));
}

TEST(TGradient, ResizeRebuildsAtTheNewSize) {
  FakeParent parent;
  TGradient strip(&parent);
  strip.SetHeight(255);
  ASSERT_EQ(strip.picture().height(), 255);
  // 255 steps of exactly 1: row i holds i + 1.
  EXPECT_EQ(strip.picture().Pixel(3, 0), (RGBBytes{1, 1, 1}));
  EXPECT_EQ(strip.picture().Pixel(3, 99), (RGBBytes{100, 100, 100}));
}

TEST(TGradient, HorizontalColumnsShareOneColour) {
  FakeParent parent;
  TGradient strip(&parent);
  // The steps now run along the width, so 64 columns make 64 steps and the height has no effect on
  // the colours.
  strip.SetKind(gkHorizontal);
  strip.SetBounds(0, 0, 64, 10);
  const Picture& picture = strip.picture();
  ASSERT_EQ(picture.width(), 64);
  ASSERT_EQ(picture.height(), 10);
  for (int x = 0; x < 64; ++x) {
    for (int y = 1; y < 10; ++y) ASSERT_EQ(picture.Pixel(x, y), picture.Pixel(x, 0)) << x;
  }
  EXPECT_EQ(picture.Pixel(0, 0), (RGBBytes{4, 4, 4}));  // 255 / 64 = 3.98
  EXPECT_EQ(picture.Pixel(63, 5), (RGBBytes{255, 255, 255}));
}

TEST(TGradient, ChannelWithEqualEndsKeepsItsValue) {
  FakeParent parent;
  TGradient strip(&parent);
  // Red alone differs between the ends, climbing from 16 to 144 over 127 rows. Green and blue have
  // a step of zero and must not drift.
  strip.Colors().SetClStart(MakeColor(16, 77, 128));
  strip.Colors().SetClEnd(MakeColor(144, 77, 128));
  const Picture& picture = strip.picture();
  for (int y = 0; y < picture.height(); ++y) {
    const RGBBytes pixel = picture.Pixel(5, y);
    ASSERT_EQ(pixel.green, 77) << y;
    ASSERT_EQ(pixel.blue, 128) << y;
  }
  EXPECT_EQ(picture.Pixel(5, 126).red, 144);
}

TEST(TGradient, ZeroLengthGivesAnEmptyPicture) {
  FakeParent parent;
  TGradient strip(&parent);
  strip.SetHeight(0);
  EXPECT_TRUE(strip.picture().empty());
  // Growing again after a zero height must bring back a full picture, with the width unchanged.
  strip.SetHeight(4);
  EXPECT_EQ(strip.picture().width(), 127);
  EXPECT_EQ(strip.picture().height(), 4);
}

TEST(TGradient, PaintsThePictureUnscaledAtItsCanvasOrigin) {
  FakeParent parent;
  TGradient strip(&parent);
  strip.SetBounds(10, 20, 50, 127);
  // Magenta can't occur in a grey gradient, so pixels the strip didn't touch stand out.
  Picture window(80, 160, RGBBytes{255, 0, 255});
  PictureSurface surface(&window);
  Canvas canvas(&surface);
  // Paint draws from 0,0 of its canvas, so the caller places the strip by moving the origin. It
  // then covers columns 10 to 59 and rows 20 to 146; the last two checks look just outside, at
  // columns 60 and 9.
  canvas.SetOrigin({strip.Left(), strip.Top()});
  strip.Paint(canvas);
  EXPECT_EQ(window.Pixel(10, 20), (RGBBytes{2, 2, 2}));
  EXPECT_EQ(window.Pixel(59, 146), (RGBBytes{255, 255, 255}));
  EXPECT_EQ(window.Pixel(30, 20 + 62), strip.picture().Pixel(20, 62));
  EXPECT_EQ(window.Pixel(60, 20), (RGBBytes{255, 0, 255}));
  EXPECT_EQ(window.Pixel(9, 20), (RGBBytes{255, 0, 255}));
}

}  // namespace
}  // namespace vexmora::ui
