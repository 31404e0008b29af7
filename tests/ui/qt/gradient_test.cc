/*
 * Checks the colour arithmetic and the widget that paints a two-colour gradient strip. The free
 * functions are compared with tables of values, while the strip is checked through the picture its
 * setters rebuild. An image's cache key changes with its contents, so comparing keys tells a
 * rebuild from a call that did nothing. Along a strip of n lines, line i holds the start colour
 * plus (i + 1)/n of the difference, rounded: the first line is already one step in and the last
 * reaches the end colour.
 */
#include "ui/gradient.h"

#include <cstdint>
#include <vector>

#include <QEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui_test_util.h"

namespace vexmora::ui {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into the unnamed
// namespace, so the function stands outside it. The casts to int matter because 8-bit values would
// print as characters.
void PrintTo(const RGBBytes& c, std::ostream* os) {
  *os << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")";
}

namespace {

RGBBytes PixelAt(const QImage& image, int x, int y) {
  const QRgb rgb = image.pixel(x, y);
  return {static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
          static_cast<std::uint8_t>(qBlue(rgb))};
}

using test::PaintCounter;

TEST(SplitColor, FollowsTheHexTextRule) {
  struct Case {
    const char* name;
    std::uint32_t color;
    RGBBytes expected;
  };
  // Up to six hex digits, the channels are plain bytes: 463720 gives 0x20, 0x37 and 0x46. The
  // longer rows fit a rule on the digits as text: red is the last two, green the last two once
  // digits five and six are dropped, blue the last two once digits three to six are dropped. So
  // 1234567 gives 67, then 47 from 12347, then 27 from 127.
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
  // The step is 0x1003, so each round adds 3 to the low byte and 16 to the middle one, and about
  // four thousand colours cover the range.
  for (std::uint32_t color = 0; color <= 0x00FFFFFF; color += 4099) {
    const RGBBytes expected{static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                            static_cast<std::uint8_t>(color >> 16)};
    ASSERT_EQ(SplitColor(static_cast<TColor>(color)), expected) << std::hex << color;
  }
}

TEST(MakeColor, KeepsTheLowByteOfEachChannel) {
  EXPECT_EQ(MakeColor(32, 55, 70), 0x00463720);
  // In the low byte -1 is 255 and 256 is 0, so neither value spills into the neighbouring channel.
  EXPECT_EQ(MakeColor(-1, 256, 0), 0x000000FF);
  EXPECT_EQ(MakeColor(255, 255, 255), 0x00FFFFFF);
  EXPECT_EQ(MakeColor(0, 511, -256), 0x0000FF00);
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  // 66.5 and 38.5 are ties that the window strip's rows below really meet; rounding halves up
  // would give 67 and 39.
  const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},      {66.5, 66},
                                             {38.5, 38}, {-0.5, 0},  {-1.5, -2},    {2.4999, 2},
                                             {2.5001, 3}, {-0.1, 0}, {31.9, 32}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(RoundHalfEven(value), expected) << value;
}

TEST(TGradient, NewStripIsVerticalBlackToWhite) {
  QWidget parent;
  TGradient strip(&parent);
  EXPECT_EQ(strip.size(), QSize(127, 127));
  EXPECT_EQ(strip.Kind(), gkVertical);
  EXPECT_EQ(strip.Colors().clStart(), clBlack);
  EXPECT_EQ(strip.Colors().clEnd(), clWhite);
  const QImage& picture = strip.picture();
  ASSERT_EQ(picture.size(), QSize(127, 127));
  // One step is 255 / 127 = 2.008, so row 0 rounds to 2. Row 125 holds 126 steps, 252.99, and
  // rounds to 253.
  EXPECT_EQ(PixelAt(picture, 0, 0), (RGBBytes{2, 2, 2}));
  EXPECT_EQ(PixelAt(picture, 126, 0), (RGBBytes{2, 2, 2}));
  EXPECT_EQ(PixelAt(picture, 60, 125), (RGBBytes{253, 253, 253}));
  EXPECT_EQ(PixelAt(picture, 0, 126), (RGBBytes{255, 255, 255}));
  EXPECT_EQ(PixelAt(picture, 126, 126), (RGBBytes{255, 255, 255}));
}

// The window's own strip, given its stored properties in their stored order.
void LoadLikeTheWindow(TGradient& strip) {
  strip.SetLoading(true);
  strip.SetLeft(376);
  strip.SetTop(40);
  strip.SetWidth(121);
  strip.SetHeight(320);
  // SetClEnd drops a value equal to the start, as EndEqualToStartIsIgnoredButStartEqualToEndIsNot
  // shows. A new strip starts at black, so the start is changed first to keep the clBlack below
  // from being such a value.
  strip.Colors().SetClStart(0x00463720);
  strip.Colors().SetClEnd(clBlack);
  strip.SetKind(gkVertical);
  strip.SetLoading(false);
}

TEST(TGradient, LoadingBoundsRebuildNothing) {
  QWidget parent;
  TGradient strip(&parent);
  const qint64 before = strip.picture().cacheKey();
  strip.SetLoading(true);
  strip.SetBounds(376, 40, 121, 320);
  EXPECT_EQ(strip.picture().cacheKey(), before);
  // The picture keeps its old size although the widget's bounds have been set to 121 by 320.
  EXPECT_EQ(strip.picture().size(), QSize(127, 127));
}

TEST(TGradient, WindowStripRowsRoundByAccumulationAndTiesToEven) {
  QWidget parent;
  TGradient strip(&parent);
  LoadLikeTheWindow(strip);
  const QImage& picture = strip.picture();
  ASSERT_EQ(picture.size(), QSize(121, 320));
  // Row 15 is 16 of 320 steps in: blue is 70 - 3.5 = 66.5, a tie that goes to 66. Row 95 is 96
  // steps in: green is 55 - 16.5 = 38.5 and goes to 38. The steps 70/320 and 55/320 are exact
  // binary fractions, so adding them up lands exactly on these ties.
  const std::pair<int, RGBBytes> rows[] = {
      {0, {32, 55, 70}}, {15, {30, 52, 66}}, {95, {22, 38, 49}}, {318, {0, 0, 0}}, {319, {0, 0, 0}}};
  for (const auto& [row, expected] : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(PixelAt(picture, 0, row), expected);
    EXPECT_EQ(PixelAt(picture, 120, row), expected);
  }
}

TEST(TGradient, EndEqualToStartIsIgnoredButStartEqualToEndIsNot) {
  QWidget parent;
  TGradient strip(&parent);
  const qint64 before = strip.picture().cacheKey();
  // The new strip already starts at black, so this end is refused and white stays.
  strip.Colors().SetClEnd(clBlack);
  EXPECT_EQ(strip.Colors().clEnd(), clWhite);
  EXPECT_EQ(strip.picture().cacheKey(), before);

  // The other way round is accepted, and equal ends give a strip of one colour.
  strip.Colors().SetClStart(clWhite);
  EXPECT_EQ(strip.Colors().clStart(), clWhite);
  const QImage& picture = strip.picture();
  for (int y = 0; y < picture.height(); y += 7) {
    for (int x = 0; x < picture.width(); x += 9)
      ASSERT_EQ(PixelAt(picture, x, y), (RGBBytes{255, 255, 255})) << x << "," << y;
  }
}

TEST(TGradient, UnchangedValuesNeitherRebuildNorRepaint) {
  QWidget parent;
  parent.resize(200, 200);
  TGradient strip(&parent);
  parent.show();
  // A window that is not exposed gets no paint events, so a count of zero would prove nothing
  // without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  // The filter sits on the parent, so the strip's repaints are seen through the paint events that
  // reach the parent.
  PaintCounter counter(&parent);
  const qint64 before = strip.picture().cacheKey();

  strip.Colors().SetClStart(clBlack);
  strip.Colors().SetClEnd(clWhite);
  strip.SetKind(gkVertical);
  strip.SetBounds(strip.x(), strip.y(), strip.width(), strip.height());
  EXPECT_EQ(strip.picture().cacheKey(), before);
  EXPECT_EQ(counter.paints, 0);

  // A real change repaints before the setter returns.
  strip.Colors().SetClEnd(0x00808080);
  EXPECT_NE(strip.picture().cacheKey(), before);
  EXPECT_GE(counter.paints, 1);
}

TEST(TGradient, MovingRebuildsTheSamePicture) {
  QWidget parent;
  TGradient strip(&parent);
  // This copy keeps the old pixels after the strip rebuilds. Comparing keys then shows that a
  // rebuild took place, and comparing the images with == shows that the pixels came out equal.
  const QImage before = strip.picture();
  strip.SetLeft(10);
  EXPECT_NE(strip.picture().cacheKey(), before.cacheKey());
  EXPECT_EQ(strip.picture(), before);
}

TEST(TGradient, ResizeRebuildsAtTheNewSize) {
  QWidget parent;
  TGradient strip(&parent);
  strip.SetHeight(255);
  ASSERT_EQ(strip.picture().size(), QSize(127, 255));
  // 255 steps of exactly 1: row i holds i + 1.
  EXPECT_EQ(PixelAt(strip.picture(), 3, 0), (RGBBytes{1, 1, 1}));
  EXPECT_EQ(PixelAt(strip.picture(), 3, 99), (RGBBytes{100, 100, 100}));
}

TEST(TGradient, HorizontalColumnsShareOneColour) {
  QWidget parent;
  TGradient strip(&parent);
  strip.SetKind(gkHorizontal);
  strip.SetBounds(0, 0, 64, 10);
  const QImage& picture = strip.picture();
  ASSERT_EQ(picture.size(), QSize(64, 10));
  for (int x = 0; x < 64; ++x) {
    for (int y = 1; y < 10; ++y) ASSERT_EQ(picture.pixel(x, y), picture.pixel(x, 0)) << x;
  }
  EXPECT_EQ(PixelAt(picture, 0, 0), (RGBBytes{4, 4, 4}));  // 255 / 64 = 3.98
  EXPECT_EQ(PixelAt(picture, 63, 5), (RGBBytes{255, 255, 255}));
}

TEST(TGradient, ChannelWithEqualEndsKeepsItsValue) {
  QWidget parent;
  TGradient strip(&parent);
  // Only red differs between the ends: it climbs by 128/127 a row from 16 to 144, while green and
  // blue have a step of zero and must not drift.
  strip.Colors().SetClStart(MakeColor(16, 77, 128));
  strip.Colors().SetClEnd(MakeColor(144, 77, 128));
  const QImage& picture = strip.picture();
  for (int y = 0; y < picture.height(); ++y) {
    const RGBBytes pixel = PixelAt(picture, 5, y);
    ASSERT_EQ(pixel.green, 77) << y;
    ASSERT_EQ(pixel.blue, 128) << y;
  }
  EXPECT_EQ(PixelAt(picture, 5, 126).red, 144);
}

TEST(TGradient, ZeroLengthGivesAnEmptyPicture) {
  QWidget parent;
  TGradient strip(&parent);
  // No rows means a null image; the strip must still recover once it has a height again.
  strip.SetHeight(0);
  EXPECT_TRUE(strip.picture().isNull());
  strip.SetHeight(4);
  EXPECT_EQ(strip.picture().size(), QSize(127, 4));
}

TEST(TGradient, PaintsThePictureUnscaledAtItsCorner) {
  QWidget parent;
  parent.resize(200, 200);
  TGradient strip(&parent);
  strip.SetBounds(10, 20, 50, 127);
  parent.show();
  const QImage shot = parent.grab().toImage();
  // The strip covers x 10 to 59 and y 20 to 146 of the parent, so these two pixels are its
  // opposite corners. Parent pixel (30, 82) is picture pixel (20, 62).
  EXPECT_EQ(PixelAt(shot, 10, 20), (RGBBytes{2, 2, 2}));
  EXPECT_EQ(PixelAt(shot, 59, 146), (RGBBytes{255, 255, 255}));
  EXPECT_EQ(PixelAt(shot, 30, 20 + 62), PixelAt(strip.picture(), 20, 62));
}

}  // namespace
}  // namespace vexmora::ui
