#include "ui/core/window_paint.h"

#include <memory>

#include <gtest/gtest.h>

#include "ui/core/unit1.h"
#include "../fakes.h"
#include "../painted_window_pixels.h"

namespace vexmora::ui {
namespace {

constexpr RGBBytes kUnpainted{255, 0, 255};

// The frame's pixel table, read independently of the drawing steps.
TColor ExpectedFramePixel(int x, int y, int l, int t, int r, int b, TColor outside) {
  // The right and bottom edges are inclusive, and the order of the tests settles the corners. With
  // l 2, t 1 and r 9, pixel (9, 1) is outer shadow because x == r is asked before y == t; likewise
  // (8, 2) is inner shadow, not inner highlight.
  if (x < l || x > r || y < t || y > b) return outside;
  if (x == r || y == b) return kOuterShadow;
  if (y == t || x == l) return kOuterHighlight;
  if (x == r - 1 || y == b - 1) return kInnerShadow;
  if (y == t + 1 || x == l + 1) return kInnerHighlight;
  return kFillColor;
}

TEST(PaintWindowFrame, MatchesThePixelTableAtAnOffset) {
  Picture picture(14, 11, kUnpainted);
  PictureSurface surface(&picture);
  Canvas canvas(&surface);
  // The frame covers columns 2 to 9 and rows 1 to 7 of a 14 by 11 picture, so a stroke past any
  // side lands on unpainted pixels and shows.
  PaintWindowFrame(canvas, 2, 1, 9, 7, kInnerHighlight, kFillColor, kInnerShadow, kOuterHighlight, kOuterShadow);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      EXPECT_EQ(picture.Pixel(x, y), ChannelsOf(ExpectedFramePixel(x, y, 2, 1, 9, 7, ColorOf(kUnpainted))))
          << x << "," << y;
    }
  }
  EXPECT_EQ(canvas.brush_color(), kFillColor);
  EXPECT_EQ(canvas.brush_style(), BrushStyle::kSolid);
  EXPECT_EQ(canvas.pen_color(), kInnerShadow);
}

// Values WCAG's own examples give: black on white, and the greys either side of 4.5:1 on white.
TEST(ContrastRatio, FollowsTheWcagFormula) {
  const RGBBytes white{255, 255, 255};
  EXPECT_DOUBLE_EQ(ContrastRatio(white, {0, 0, 0}), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio({0, 0, 0}, white), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio({45, 77, 98}, {45, 77, 98}), 1.0);
  EXPECT_NEAR(ContrastRatio({0x77, 0x77, 0x77}, white), 4.48, 0.005);
  EXPECT_NEAR(ContrastRatio({0x76, 0x76, 0x76}, white), 4.54, 0.005);
  EXPECT_NEAR(RelativeLuminance({255, 0, 0}), 0.2126, 1e-9);
}

// The stripes are (45, 77, 98) and (22, 39, 50); a caption colour must keep 3:1 with both.
TEST(TitleTextColor, KeepsTheCaptionColourOnlyWhereItStandsOutFromBothStripes) {
  const RGBBytes white{255, 255, 255};
  struct Case {
    const char* name;
    RGBBytes caption;
    RGBBytes title;
  };
  const Case cases[] = {
      {"classic white", white, white},
      {"current Windows' black", {0, 0, 0}, white},
      {"mid grey, 2.26:1 with the lighter stripe", {128, 128, 128}, white},
      {"grey 149, 2.98:1", {149, 149, 149}, white},
      {"grey 150, 3.02:1", {150, 150, 150}, {150, 150, 150}},
      {"yellow", {255, 255, 0}, {255, 255, 0}},
      {"red, 2.24:1 however bright it looks", {255, 0, 0}, white},
      {"classic inactive caption text", {212, 208, 200}, {212, 208, 200}},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleTextColor(c.caption), c.title) << c.name;
}

class PaintedFormTest : public ::testing::Test {
 protected:
  PaintedFormTest() : form_(&window_, &bar_, &open_dlg_, &open2_, &boxes_) {}

  // One paint request over a surface of the window's size, in a colour no paint may leave showing.
  Picture Paint() {
    // The new surface starts with no recorded texts. It stays alive after the paint so that a test
    // can read them, while the returned copy of the picture outlives the next Paint.
    picture_ = Picture(window_.client.width, window_.client.height, kUnpainted);
    surface_ = std::make_unique<PictureSurface>(&picture_);
    form_.Paint(*surface_);
    return picture_;
  }

  test::FakeWindow window_;
  test::FakeBar bar_;
  test::FakeChooser open_dlg_;
  test::FakeChooser open2_;
  test::BoxLog log_;
  test::FakeBoxes boxes_{&log_, [] { return 0; }, [] { return 0; }};
  TForm1 form_;
  // The surface points at picture_, so it is declared after it and destroyed first.
  Picture picture_;
  std::unique_ptr<PictureSurface> surface_;
};

TEST_F(PaintedFormTest, FrameStripesAndStripAsLaidOut) {
  const Picture picture = Paint();
  for (const test::ExpectedPixel& pixel : test::kPaintedWindowPixels) {
    EXPECT_EQ(picture.Pixel(pixel.x, pixel.y), ChannelsOf(pixel.color)) << pixel.x << "," << pixel.y;
  }
  // The table samples single points; this scan proves that no pixel of the client area was missed.
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) ASSERT_NE(picture.Pixel(x, y), kUnpainted) << x << "," << y;
  }
}

TEST_F(PaintedFormTest, TitleThenLabelsInTheirFontsAfterTheStrip) {
  Paint();
  const PictureSurface* surface = surface_.get();
  ASSERT_EQ(surface->texts().size(), 3u);
  const auto& title = surface->texts()[0];
  EXPECT_EQ(title.text, "Vexmora v0.0.2");
  EXPECT_EQ(title.x, 10);
  EXPECT_EQ(title.y, 6);
  EXPECT_EQ(title.font, (FontRequest{"Times New Roman Cyr", -13, true, true}));
  EXPECT_EQ(title.color, (RGBBytes{255, 255, 255}));
  const std::pair<const char*, TPoint> labels[] = {
      {"Warning! Currently program doesn't make any changes in SHX header!", {24, 136}}, {"Progress:", {24, 292}}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& label = surface->texts()[i + 1];
    SCOPED_TRACE(label.text);
    EXPECT_EQ(label.text, labels[i].first);
    EXPECT_EQ((TPoint{label.x, label.y}), labels[i].second);
    EXPECT_EQ(label.font, (FontRequest{"MS Sans Serif", -11, false, false}));
    EXPECT_EQ(label.color, (RGBBytes{255, 255, 255}));
  }
  // What the caption bar leaves on the form's own canvas.
  EXPECT_EQ(form_.canvas().brush_style(), BrushStyle::kClear);
  // The labels are drawn after the title in another font, yet the form's canvas still holds the
  // title's: drawing them does not disturb its state.
  EXPECT_EQ(form_.canvas().font(), TitleFont());
}

// A platform whose caption-text colour is `caption`.
class CaptionColourSurface : public PictureSurface {
 public:
  CaptionColourSurface(Picture* target, RGBBytes caption) : PictureSurface(target), caption_(caption) {}
  RGBBytes SystemColor(int index) const override { return index == 9 ? caption_ : ClassicSystemColor(index); }

 private:
  RGBBytes caption_;
};

TEST_F(PaintedFormTest, TitleKeepsTheSystemsCaptionColourOnlyWhereItIsReadable) {
  const std::pair<RGBBytes, RGBBytes> cases[] = {
      {{255, 255, 255}, {255, 255, 255}},
      {{0, 0, 0}, {255, 255, 255}},
      {{149, 149, 149}, {255, 255, 255}},
      {{150, 150, 150}, {150, 150, 150}},
  };
  for (const auto& [caption, title] : cases) {
    Picture picture(window_.client.width, window_.client.height, kUnpainted);
    CaptionColourSurface surface(&picture, caption);
    form_.Paint(surface);
    ASSERT_FALSE(surface.texts().empty());
    EXPECT_EQ(surface.texts()[0].text, "Vexmora v0.0.2");
    EXPECT_EQ(surface.texts()[0].color, title) << int{caption.red};
    EXPECT_EQ(surface.texts()[1].color, (RGBBytes{255, 255, 255})) << "the labels keep their own white";
  }
}

TEST_F(PaintedFormTest, EveryPaintIsTheSameWhateverCameBefore) {
  const Picture first = Paint();
  EXPECT_EQ(Paint(), first) << "the clear brush the title left does not reach the next fill";
  // A nonzero answer tells Windows that the background needs no erasing, since Paint covers the
  // whole area.
  EXPECT_EQ(form_.WMEraseBkgnd(), 1);
}

TEST_F(PaintedFormTest, StripesFollowTheClientWidthAndFrameTheOuterSize) {
  window_.client = {300, 200};
  window_.outer = {300, 200};
  const Picture picture = Paint();
  // The stripes end at client width - 6, inclusive: 300 - 6 = 294 here, as 499 - 6 = 493 at the
  // normal size.
  EXPECT_EQ(picture.Pixel(294, 6), ChannelsOf(kInnerHighlight));
  EXPECT_EQ(picture.Pixel(295, 6), ChannelsOf(kFillColor));
  EXPECT_EQ(picture.Pixel(299, 0), ChannelsOf(kOuterShadow));
  EXPECT_EQ(picture.Pixel(0, 199), ChannelsOf(kOuterShadow));
  EXPECT_EQ(picture.Pixel(298, 100), ChannelsOf(kInnerShadow));

  // The frame follows the outer size even where it differs from the client's.
  window_.outer = {280, 200};
  // The picture is still 300 wide, so the frame's right edge moves to 279 while the stripes run on
  // to 294.
  const Picture narrower = Paint();
  EXPECT_EQ(narrower.Pixel(279, 100), ChannelsOf(kOuterShadow));
  EXPECT_EQ(narrower.Pixel(294, 6), ChannelsOf(kInnerHighlight));
}

}  // namespace
}  // namespace vexmora::ui
