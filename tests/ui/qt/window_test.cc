/*
 * Drives the Qt window as a user would and checks its layout, dragging, commands and painted
 * pixels. The file choosers and message boxes are doubles: a test queues a path in a chooser,
 * triggers a command, then reads from the log which boxes came up, with the bar's position and the
 * paint count at that moment. A click finishes its job before it returns, while a file from the
 * command line or a drop runs later from the event loop and has to be waited for. Painting is
 * checked on images grabbed from the window or drawn through a surface.
 */
#include "ui/qt/qt_form.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "ui/core/window_paint.h"
#include "ui/qt/qt_surface.h"
#include "../../test_util.h"
#include "../fakes.h"
#include "../painted_window_pixels.h"
#include "../title_pixels.h"
#include "ui_test_util.h"

namespace vexmora::ui::qt {
namespace {

using test::BoxLog;
using test::ColorAt;
using test::FakeChooser;

// Builds a fresh window over a temporary directory for each test. The window owns the doubles, so
// the raw chooser pointers are good only as long as the window is.
class WindowTest : public vexmora::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto open_dlg = std::make_unique<FakeChooser>();
    auto open2 = std::make_unique<FakeChooser>();
    // Taken before the unique pointers are moved into the window, since they are empty afterwards.
    open_dlg_ = open_dlg.get();
    open2_ = open2.get();
    // The two callbacks read window_ and paints_ when a box shows, not now, so the boxes can be
    // made before either of them exists.
    auto boxes = std::make_unique<test::FakeBoxes>(
        &log_, [this] { return window_->ProgressBar1->value(); }, [this] { return paints_->paints; });
    window_ = std::make_unique<FormWidget>(std::move(open_dlg), std::move(open2), std::move(boxes));
    // A background that must never show.
    QPalette palette = window_->palette();
    // Magenta occurs nowhere in the design, so a pixel of it in a grab means that the form left a
    // spot unpainted.
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    window_->setPalette(palette);
    paints_ = std::make_unique<test::PaintCounter>(window_.get());
    window_->show();
    // The first paint has to be over before the counter is cleared. Otherwise a late one would
    // count as a repaint made by the test.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QCoreApplication::processEvents();
    paints_->paints = 0;
  }

  TForm1& form() { return window_->form(); }
  // One fixed pixel format lets whole images be compared and single pixels be read in the same
  // way.
  QImage Shot() const { return window_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Delivers a mouse event as the window system would, to `target` (a control or the window).
  void Mouse(QWidget* target, QEvent::Type type, QPoint form_point, Qt::MouseButton button, Qt::MouseButtons held) {
    // The point is given in window coordinates and mapped at the time of the call, so after the
    // window has moved the same point means another place on the screen.
    const QPoint local = target->mapFrom(window_.get(), form_point);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  // Drags `urls` over the window and drops them there as the window system would; whether
  // the window took the drag and the drop.
  std::pair<bool, bool> Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF point(250, 50);
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent even if the drag was refused, so the window has to turn it down by itself
    // as well.
    QApplication::sendEvent(window_.get(), &drop);
    return {enter.isAccepted(), drop.isAccepted()};
  }
  QUrl FileUrl(const std::string& name) const { return QUrl::fromLocalFile(QString::fromStdString(Path(name))); }

  std::unique_ptr<FormWidget> window_;
  std::unique_ptr<test::PaintCounter> paints_;
  FakeChooser* open_dlg_ = nullptr;
  FakeChooser* open2_ = nullptr;
  BoxLog log_;
};

TEST_F(WindowTest, StandsAtItsPlaceFramelessWithTheProgramTitleAndIcon) {
  // QRect takes a position and a size. The frame geometry is the same rectangle because the
  // platform adds no border.
  EXPECT_EQ(window_->geometry(), QRect(261, 151, 499, 361));
  EXPECT_EQ(window_->frameGeometry(), QRect(261, 151, 499, 361));
  EXPECT_TRUE(window_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window_->windowTitle(), "Vexmora");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vexmora");
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_TRUE(QApplication::windowIcon().availableSizes().contains(QSize(32, 32))) << "the program's icon file";
  EXPECT_EQ(Form1, nullptr) << "set only while the program runs";
}

TEST_F(WindowTest, ControlsFollowTheLayoutTable) {
  struct Case {
    QWidget* widget;
    QRect bounds;
  };
  const Case cases[] = {
      {window_->Button1, QRect(400, 312, 75, 25)},
      {window_->Button2, QRect(24, 48, 145, 25)},
      {window_->Button3, QRect(24, 96, 145, 25)},
      {window_->ProgressBar1, QRect(24, 312, 321, 25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget->metaObject()->className());
    EXPECT_EQ(c.widget->geometry(), c.bounds);
    // Without focus the controls draw no focus mark and take no keys.
    EXPECT_EQ(c.widget->focusPolicy(), Qt::NoFocus);
  }
  const std::pair<QPushButton*, const char*> buttons[] = {{window_->Button1, "Close"},
                                                          {window_->Button2, "Extract BIN files from SHX"},
                                                          {window_->Button3, "Create SHX file from BINs"}};
  for (const auto& [button, text] : buttons) {
    SCOPED_TRACE(text);
    EXPECT_EQ(button->text(), text);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
    // QFontInfo reports the font actually found, not the one asked for, so a substitute on the
    // test machine fails here.
    EXPECT_EQ(QFontInfo(button->font()).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(button->font()).pixelSize(), 11);
  }
  EXPECT_EQ(window_->ProgressBar1->minimum(), 0);
  EXPECT_EQ(window_->ProgressBar1->maximum(), 100);
  // Close covers x 400 to 474 and y 312 to 336, so (437, 324) is its centre. The point 24 pixels
  // higher lies above the button, where no child widget is found.
  EXPECT_EQ(window_->ProgressBar1->value(), 0);
  // Close is a child window above the strip it overlaps; the strip and labels are painted.
  EXPECT_EQ(window_->childAt(437, 324), window_->Button1);
  EXPECT_EQ(window_->childAt(437, 300), nullptr);
}

// Positions in a move event are relative to the window, which itself moves. The form shifts by the
// distance from the grip, after which the pointer is over the grip again.
TEST_F(WindowTest, LeftDragMovesTheWindowWithThePointer) {
  const QPoint start = window_->pos();
  const QPoint grip(250, 50);
  const QPoint global_grip = window_->mapToGlobal(grip);
  Mouse(window_.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(form().Dragging);
  Mouse(window_.get(), QEvent::MouseMove, grip + QPoint(30, -20), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(window_->pos(), start + QPoint(30, -20));
  EXPECT_EQ(window_->mapFromGlobal(global_grip + QPoint(30, -20)), grip);
  // Measured from the grip at (250, 50), the point (900, 700) is 650 away on both axes, and this
  // adds to the earlier (30, -20).
  Mouse(window_.get(), QEvent::MouseMove, QPoint(900, 700), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(window_->pos(), start + QPoint(30, -20) + QPoint(650, 650));
  Mouse(window_.get(), QEvent::MouseButtonRelease, QPoint(900, 700), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(form().Dragging);
}

// Qt hands a press the bar or a painted control ignores on to the window.
TEST_F(WindowTest, PressesOnControlsStartNoDrag) {
  // The label and strip cases go to the window itself because no child widget lies there, so the
  // form has to recognise these areas by their coordinates.
  const std::pair<const char*, std::pair<QWidget*, QPoint>> cases[] = {
      {"progress bar", {window_->ProgressBar1, QPoint(100, 320)}},
      {"button", {window_->Button2, QPoint(60, 60)}},
      {"label", {window_.get(), QPoint(30, 140)}},
      {"gradient strip", {window_.get(), QPoint(420, 100)}},
  };
  for (const auto& [name, target] : cases) {
    SCOPED_TRACE(name);
    const QPoint start = window_->pos();
    Mouse(target.first, QEvent::MouseButtonPress, target.second, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(form().Dragging);
    // The left button is reported as held, so a drag begun by mistake would move the window here.
    Mouse(target.first, QEvent::MouseMove, target.second + QPoint(30, -20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window_->pos(), start);
    // The release ends the press, so the next case starts without a button down.
    Mouse(target.first, QEvent::MouseButtonRelease, target.second + QPoint(30, -20), Qt::LeftButton, Qt::NoButton);
  }
}

TEST_F(WindowTest, ButtonsRunTheirCommandsThroughTheCore) {
  // A path that does not exist must end in an error box and leave the window usable for the next
  // click.
  open_dlg_->answers.push_back(Path("missing.shx"));
  window_->Button2->click();
  ASSERT_EQ(log_.errors.size(), 1u);
  EXPECT_EQ(log_.errors[0].text, "File not found.");

  vexmora::test::WriteFile(Path("fw.shx"), test::SmallFlashFile());
  open_dlg_->answers.push_back(Path("fw.shx"));
  // Cleared so that the count logged with the box covers this command alone.
  paints_->paints = 0;
  window_->Button2->click();
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Completed!");
  EXPECT_GT(log_.messages[0].bar_position, 0) << "the job's progress reaches the bar";
  EXPECT_GE(log_.messages[0].form_paints, 1) << "the window repaints before the job";
  // The bar still stood above 0 while the box was open and is reset once the box has closed.
  EXPECT_EQ(window_->ProgressBar1->value(), 0);

  // No answer was queued for this chooser, which counts as a cancelled dialog.
  window_->Button3->click();
  EXPECT_EQ(open2_->calls, 1);
  EXPECT_EQ(log_.messages.size(), 1u) << "a cancelled dialog runs nothing";

  window_->Button1->click();
  EXPECT_FALSE(window_->isVisible());
}

// `vexmora FILE`: the job runs once the program has started, as after a click on its button.
TEST_F(WindowTest, AFileOnTheCommandLineRunsItsJobOnceStarted) {
  vexmora::test::WriteFile(Path("fw.shx"), test::SmallFlashFile());
  // argv holds pointers to writable characters, so strings own the buffers instead of literals.
  std::string program = "vexmora";
  std::string flash = Path("fw.shx");
  char* argv[] = {program.data(), flash.data()};
  paints_->paints = 0;
  StartProgram(*window_, 2, argv);
  EXPECT_TRUE(log_.shown.empty()) << "nothing runs before the event loop";
  // Runs the event loop until the box has been logged or the wait times out. Both sides need the
  // same type, hence the size_t.
  QTRY_COMPARE(log_.shown.size(), std::size_t{1});
  EXPECT_EQ(log_.shown[0], "message: Completed!");
  EXPECT_GT(log_.messages[0].bar_position, 0);
  EXPECT_GE(log_.messages[0].form_paints, 1) << "the window repaints before the job";
  EXPECT_EQ(open_dlg_->calls, 0);
  EXPECT_EQ(window_->ProgressBar1->value(), 0);
  // The parts go into a folder beside the flash file, not into the current directory.
  EXPECT_TRUE(vexmora::test::Exists(Path("Extracted Bin/fw1.bin")));
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowTest, WithoutAFileTheStartLeavesTheWindowAsItWas) {
  const QImage before = Shot();
  std::string program = "vexmora";
  char* argv[] = {program.data()};
  StartProgram(*window_, 1, argv);
  // Gives a job queued by mistake time to run before the checks that nothing happened.
  QTest::qWait(20);
  EXPECT_TRUE(log_.shown.empty());
  EXPECT_EQ(Shot(), before);
}

// The list file does not exist yet at the time of the drop: the first job writes it while
// extracting. The third job can therefore succeed only if the files run in order, and the text
// file's error must not stop it.
TEST_F(WindowTest, DroppedFilesRunOneAfterAnotherEachAsIfPicked) {
  vexmora::test::WriteFile(Path("fw.shx"), test::SmallFlashFile());
  vexmora::test::WriteFile(Path("notes.txt"), "x");
  const auto [entered, dropped] = Drop({FileUrl("fw.shx"), FileUrl("notes.txt"), FileUrl("Extracted Bin/fw.lst")});
  EXPECT_TRUE(entered);
  EXPECT_TRUE(dropped);
  QTRY_COMPARE(log_.shown.size(), std::size_t{3});
  const std::vector<std::string> shown = {
      "message: " + Path("fw.shx") + ": Completed!",
      "error: '" + Path("notes.txt") + "' is neither a flash file (.shx) nor a list file (.lst)",
      "message: " + Path("Extracted Bin/fw.lst") + ": Completed!",
  };
  EXPECT_EQ(log_.shown, shown);
  EXPECT_EQ(open_dlg_->calls + open2_->calls, 0);
  // Extracting the parts and joining them again gives back the same bytes.
  EXPECT_EQ(vexmora::test::ReadFile(Path("Extracted Bin/fw.shx")), test::SmallFlashFile());
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowTest, ADroppedFileWithFindingsShowsThemUnderCompleted) {
  // The ending is in capitals, so it has to be recognised whatever its case.
  vexmora::test::WriteFile(Path("fw.SHX"), test::FlashFileWithFindings());
  Drop({FileUrl("fw.SHX")});
  QTRY_COMPARE(log_.shown.size(), std::size_t{1});
  ASSERT_EQ(log_.warnings.size(), 1u);
  EXPECT_EQ(log_.warnings[0].text, test::CompletedWithFindings());
  EXPECT_GT(log_.warnings[0].bar_position, 0) << "the box shows over the job's last step";
  EXPECT_EQ(window_->ProgressBar1->value(), 0);
}

TEST_F(WindowTest, ADragWithoutLocalFilesIsRefused) {
  const auto [entered, dropped] = Drop({QUrl("https://example.org/fw.shx")});
  EXPECT_FALSE(entered);
  EXPECT_FALSE(dropped);
  // A job would start from the event loop, so the loop gets a moment to show that none was queued.
  QTest::qWait(20);
  EXPECT_TRUE(log_.shown.empty());
  // The refusal applies to this drag alone, and the window still takes later ones.
  EXPECT_TRUE(window_->acceptDrops());
}

TEST_F(WindowTest, ProgressSinkPaintsTheBarAtOnce) {
  test::PaintCounter bar_paints(window_->ProgressBar1);
  // Values outside the bar's range are held at its ends, so 150 shows as 100 and -5 as 0. Each
  // case also changes the value, so each needs a new paint.
  const std::pair<int, int> cases[] = {{42, 42}, {150, 100}, {-5, 0}};
  for (const auto& [percent, shown] : cases) {
    const int before = bar_paints.paints;
    form().progress_sink()(percent);
    EXPECT_EQ(window_->ProgressBar1->value(), shown) << percent;
    // No events are processed in between, so the paint must happen inside the call. A job that
    // blocks the event loop depends on this.
    EXPECT_GT(bar_paints.paints, before) << percent;
  }
}

TEST_F(WindowTest, PaintsFrameStripesAndStripAsLaidOut) {
  const QImage shot = Shot();
  ASSERT_EQ(shot.size(), QSize(499, 361));
  for (const test::ExpectedPixel& pixel : test::kPaintedWindowPixels)
    EXPECT_EQ(ColorAt(shot, pixel.x, pixel.y), pixel.color) << pixel.x << "," << pixel.y;
  // Looks at the whole image for the magenta background set in SetUp, and stops at the first pixel
  // found.
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) ASSERT_NE(shot.pixel(x, y), qRgb(255, 0, 255)) << x << "," << y;
  }
  // Inside Close's bevel: the button's face, not the strip's row 276.
  EXPECT_EQ(ColorAt(shot, 404, 316), ColorOf(ClassicSystemColor(15)));
  // Four pixels in from the button's right and bottom edges, as the point above is from its left
  // and top edges.
  EXPECT_EQ(ColorAt(shot, 470, 332), ColorOf(ClassicSystemColor(15)));
}

TEST_F(WindowTest, WhiteTextOnTheSurface) {
  const QImage shot = Shot();
  // Smoothed letters have few pure white pixels, so 240 or more in all three channels counts as
  // white.
  const auto count_white = [&](QRect area) {
    int white = 0;
    // QRect's bottom and right are the last row and column inside it, hence the <= in both loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c(shot.pixel(x, y));
        if (c.red() >= 240 && c.green() >= 240 && c.blue() >= 240) ++white;
      }
    }
    return white;
  };
  EXPECT_GT(count_white(QRect(10, 6, 120, 18)), 20) << "title";
  // The frame's light edges and the start of the caption stripes lie in these columns, so they
  // must not count as white either.
  EXPECT_EQ(count_white(QRect(0, 0, 10, 40)), 0) << "nothing left of the title";
  EXPECT_GT(count_white(QRect(24, 136, 333, 13)), 20) << "warning line";
  EXPECT_GT(count_white(QRect(24, 292, 44, 13)), 5) << "progress label";
  EXPECT_EQ(ColorAt(shot, 24 + 44, 292), kFillColor) << "transparent: the fill shows beside the letters";
}

// The Qt surface on a system whose caption-text colour is `caption`.
class CaptionColourSurface : public QtSurface {
 public:
  CaptionColourSurface(QPainter* painter, RGBBytes caption) : QtSurface(painter), caption_(caption) {}
  // Index 9 is the caption text, and other indices keep the colours of the real surface.
  RGBBytes SystemColor(int index) const override { return index == 9 ? caption_ : QtSurface::SystemColor(index); }

 private:
  RGBBytes caption_;
};

// The window as shown (the classic white caption text), then painted with other caption colours.
TEST_F(WindowTest, TitlePixelsStandOutFromBothStripesWhateverTheCaptionColour) {
  const RGBBytes white{255, 255, 255};
  // The expected colour comes from TitleTextColor, the rule that may replace a caption colour too
  // dim for the stripes. The image must then show enough pixels of that colour and enough that
  // stand out.
  const auto check = [&](const QImage& image, RGBBytes caption) {
    SCOPED_TRACE(::testing::Message() << "caption text " << int{caption.red} << "," << int{caption.green} << ","
                                      << int{caption.blue});
    const auto pixel = [&](int x, int y) { return test::ChannelsAt(image, x, y); };
    const RGBBytes title = TitleTextColor(caption);
    EXPECT_GT(test::ReadTitle(pixel, title).in_colour, 20);
    EXPECT_GT(test::ReadTitle(pixel, title).readable, 20) << "letters with 3:1 against both stripes";
    // Applies to titles that are not white. A yellow pixel (255, 255, 0) differs from white by 255
    // in blue, far over the limit of 40, so a count above 0 means that white was drawn.
    if (title != white) {
      EXPECT_EQ(test::ReadTitle(pixel, white).in_colour, 0) << "a readable colour is kept";
    }
  };
  check(Shot(), ClassicSystemColor(9));
  for (const RGBBytes caption : test::kCaptionColours) {
    QImage image(window_->size(), QImage::Format_RGB32);
    {
      // The inner scope ends the painter before the image is read.
      QPainter painter(&image);
      CaptionColourSurface surface(&painter, caption);
      // Paints the form's surface without its child widgets, none of which reaches into the title
      // area.
      form().Paint(surface);
    }
    check(image, caption);
  }
}

// The classic scheme's 3D edges: white and light grey outside the face, then grey and dark grey.
TEST_F(WindowTest, ButtonsAndBarHaveTheClassicEdges) {
  const QImage button = window_->Button2->grab().toImage();
  const int w = button.width();
  const int h = button.height();
  // The light comes from the top left: white on that side, and on the other side dark grey
  // outermost with mid grey one pixel further in.
  EXPECT_EQ(ColorAt(button, 0, 0), clWhite);
  EXPECT_EQ(ColorAt(button, w - 1, h - 1), MakeColor(64, 64, 64));
  EXPECT_EQ(ColorAt(button, w - 2, h - 2), MakeColor(128, 128, 128));
  EXPECT_EQ(ColorAt(button, w - 1, 5), MakeColor(64, 64, 64));
  EXPECT_EQ(ColorAt(button, w / 2, 3), MakeColor(212, 208, 200));

  const QImage bar = window_->ProgressBar1->grab().toImage();
  const int bw = bar.width();
  const int bh = bar.height();
  // The bar is sunken, so grey lies on top and left and white on right and bottom. White owns both
  // shared corners, so grey ends one pixel before them, at bw - 2 and bh - 2.
  EXPECT_EQ(ColorAt(bar, 0, 0), MakeColor(128, 128, 128));
  EXPECT_EQ(ColorAt(bar, bw - 2, 0), MakeColor(128, 128, 128));
  EXPECT_EQ(ColorAt(bar, 0, bh - 2), MakeColor(128, 128, 128));
  EXPECT_EQ(ColorAt(bar, bw - 1, 0), clWhite) << "top-right corner";
  EXPECT_EQ(ColorAt(bar, 0, bh - 1), clWhite) << "bottom-left corner";
  EXPECT_EQ(ColorAt(bar, bw - 1, bh - 1), clWhite);
}

TEST_F(WindowTest, ProgressBarPaintsSeparateChunks) {
  const TColor highlight = ColorOf(ClassicSystemColor(13));
  // Each call grabs the bar again, so it reads the current state, on a row halfway down its 25
  // pixels.
  const auto bar_pixel = [&](int x) { return ColorAt(window_->ProgressBar1->grab().toImage(), x, 12); };
  EXPECT_NE(bar_pixel(3), highlight);
  form().progress_sink()(50);
  // Inner height 21 gives chunks 14 wide with gaps of 2; half of 317 ends in the chunk at 146.
  EXPECT_EQ(bar_pixel(3), highlight);
  // The first chunk covers x 2 to 15 inside the 2-pixel border, 16 and 17 are the gap, and the
  // next chunk starts at 18.
  EXPECT_EQ(bar_pixel(15), highlight);
  EXPECT_NE(bar_pixel(16), highlight);
  EXPECT_NE(bar_pixel(17), highlight);
  EXPECT_EQ(bar_pixel(18), highlight);
  // Chunks start every 16 pixels, so the tenth starts at 2 + 9 * 16 = 146 and ends at 159. Point
  // 170 lies in the next one, from 162 to 175, which stays empty at 50 percent.
  EXPECT_EQ(bar_pixel(159), highlight);
  EXPECT_NE(bar_pixel(170), highlight);
}

}  // namespace
}  // namespace vexmora::ui::qt
