/*
 * Drives the whole main window with fake file choosers and message boxes, from its layout and
 * dragging to splitting and assembling real files in a scratch folder. A test queues a path as a
 * chooser's answer, clicks a button, then looks at the logged boxes, the progress bar and the
 * files written. With no answer queued, the chooser acts as cancelled. The log also records the
 * bar's value and the window's paint count as each box opens, since the bar is back at 0 once a
 * successful job returns.
 */
#include "ui/unit1.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "conversion/list_file.h"
#include "ui/window_paint.h"
#include "ui_test_util.h"

namespace vexmora::ui {
namespace {

using test::BoxLog;
using test::FakeChooser;
using test::ScratchFolder;

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto open_dlg = std::make_unique<FakeChooser>();
    auto open2 = std::make_unique<FakeChooser>();
    // The form takes ownership of both choosers below, so plain pointers are kept first to queue
    // answers and count calls.
    open_dlg_ = open_dlg.get();
    open2_ = open2.get();
    // Neither the form nor the counter exists yet. The callbacks capture this and read the members
    // only when a box is shown, by which time SetUp has filled them.
    auto boxes = std::make_unique<test::FakeBoxes>(
        &log_, [this] { return form_->ProgressBar1->value(); }, [this] { return paints_->paints; });
    form_ = std::make_unique<TForm1>(std::move(open_dlg), std::move(open2), std::move(boxes));
    paints_ = std::make_unique<test::PaintCounter>(form_.get());
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    // Paints caused by showing the window are worked off before the count is cleared, so that a
    // test counts its own.
    QCoreApplication::processEvents();
    paints_->paints = 0;
  }

  // Delivers a mouse event as the window system would, to `target` (a control or the form).
  void Mouse(QWidget* target, QEvent::Type type, QPoint form_point, Qt::MouseButton button,
             Qt::MouseButtons held) {
    // The point is given in the form's coordinates and converted to the target's. The global
    // position follows from where the window stands now, so after a drag the same form point lies
    // elsewhere on the screen.
    const QPoint local = target->mapFrom(form_.get(), form_point);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held, Qt::NoModifier);
    // sendEvent delivers at once, so the handler has finished when Mouse returns. The held buttons
    // describe the state after the event: a press includes its own button, a release leaves it
    // out.
    QApplication::sendEvent(target, &event);
  }

  std::unique_ptr<TForm1> form_;
  std::unique_ptr<test::PaintCounter> paints_;
  // Owned by form_; these pointers are good only while it lives.
  FakeChooser* open_dlg_ = nullptr;
  FakeChooser* open2_ = nullptr;
  BoxLog log_;
  ScratchFolder folder_;
};

TEST_F(FormTest, WindowStandsAtItsPlaceWithTheProgramTitle) {
  EXPECT_EQ(form_->geometry(), QRect(261, 151, 499, 361));
  // Without a frame, the inner and outer rectangles are the same.
  EXPECT_EQ(form_->frameGeometry(), QRect(261, 151, 499, 361));
  EXPECT_TRUE(form_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form_->windowTitle(), "Vexmora");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vexmora");
  EXPECT_FALSE(form_->Dragging);
}

TEST_F(FormTest, ControlsFollowTheLayoutTable) {
  struct Case {
    QWidget* widget;
    QRect bounds;
  };
  const Case cases[] = {
      {form_->Gradient1, QRect(376, 40, 121, 320)},   {form_->Button1, QRect(400, 312, 75, 25)},
      {form_->Button2, QRect(24, 48, 145, 25)},       {form_->Button3, QRect(24, 96, 145, 25)},
      {form_->ProgressBar1, QRect(24, 312, 321, 25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget->metaObject()->className());
    EXPECT_EQ(c.widget->geometry(), c.bounds);
    EXPECT_EQ(c.widget->focusPolicy(), Qt::NoFocus);
  }
  const std::pair<QPushButton*, const char*> buttons[] = {{form_->Button1, "Close"},
                                                          {form_->Button2, "Extract BIN files from SHX"},
                                                          {form_->Button3, "Create SHX file from BINs"}};
  for (const auto& [button, text] : buttons) {
    SCOPED_TRACE(text);
    EXPECT_EQ(button->text(), text);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
  }
  EXPECT_EQ(form_->Label1->text(), "Warning! Currently program doesn't make any changes in SHX header!");
  EXPECT_EQ(form_->Label1->pos(), QPoint(24, 136));
  EXPECT_EQ(form_->Label2->text(), "Progress:");
  EXPECT_EQ(form_->Label2->pos(), QPoint(24, 292));
  EXPECT_EQ(form_->Label2->height(), 13);
  EXPECT_EQ(form_->Label1->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(form_->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form_->ProgressBar1->maximum(), 100);
  EXPECT_EQ(form_->ProgressBar1->value(), 0);
  // Close is a child window above the strip it overlaps.
  EXPECT_EQ(form_->childAt(437, 324), form_->Button1);
  EXPECT_EQ(form_->childAt(437, 300), form_->Gradient1);
}

TEST_F(FormTest, FontsResolveToTheirSubstitutes) {
  const QFontInfo window_font(form_->font());
  EXPECT_EQ(window_font.family(), "Liberation Sans");
  EXPECT_EQ(window_font.pixelSize(), 11);
  EXPECT_EQ(QFontInfo(form_->Button2->font()).family(), "Liberation Sans");
  const QFontInfo title(TitleFont());
  EXPECT_EQ(title.family(), "Liberation Serif");
  EXPECT_EQ(title.pixelSize(), 13);
  EXPECT_TRUE(title.bold());
  EXPECT_TRUE(title.italic());
}

TEST_F(FormTest, LeftDragMovesTheWindowWithThePointer) {
  const QPoint start = form_->pos();
  // Clear of Button2, which covers (100, 50).
  const QPoint grip(250, 50);
  const QPoint global_grip = form_->mapToGlobal(grip);
  Mouse(form_.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(form_->Dragging);
  // DragX and DragY keep the grip in form coordinates; each move shifts the window by the
  // pointer's distance from it.
  EXPECT_EQ(form_->DragX, 250);
  EXPECT_EQ(form_->DragY, 50);

  Mouse(form_.get(), QEvent::MouseMove, grip + QPoint(30, -20), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(form_->pos(), start + QPoint(30, -20));
  // After the move the pointer is over the same spot of the window as when it was pressed.
  EXPECT_EQ(form_->mapFromGlobal(global_grip + QPoint(30, -20)), grip);

  // Far outside the window: the grab still delivers the move.
  Mouse(form_.get(), QEvent::MouseMove, QPoint(900, 700), Qt::NoButton, Qt::LeftButton);
  // The form has already moved, and (900, 700) is measured from its new corner: 900 - 250 and 700
  // - 50 add another 650 on each axis.
  EXPECT_EQ(form_->pos(), start + QPoint(30, -20) + QPoint(650, 650));

  Mouse(form_.get(), QEvent::MouseButtonRelease, QPoint(900, 700), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(form_->Dragging);
  const QPoint rest = form_->pos();
  // The left button is still reported as held, so it is the ended drag that keeps the window in
  // place.
  Mouse(form_.get(), QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(form_->pos(), rest);
}

TEST_F(FormTest, PressesOnControlsOrWithOtherButtonsStartNoDrag) {
  struct Case {
    const char* name;
    QWidget* target;
    QPoint point;
    Qt::MouseButton button;
  };
  const Case cases[] = {
      {"label", form_->Label1, QPoint(30, 140), Qt::LeftButton},
      {"gradient strip", form_->Gradient1, QPoint(420, 100), Qt::LeftButton},
      {"progress bar", form_->ProgressBar1, QPoint(100, 320), Qt::LeftButton},
      {"button", form_->Button2, QPoint(60, 60), Qt::LeftButton},
      {"right button on the surface", form_.get(), QPoint(250, 50), Qt::RightButton},
      {"middle button on the surface", form_.get(), QPoint(250, 50), Qt::MiddleButton},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint start = form_->pos();
    Mouse(c.target, QEvent::MouseButtonPress, c.point, c.button, c.button);
    EXPECT_FALSE(form_->Dragging);
    // The left button is added to the held ones so that its absence cannot be what keeps the
    // window still.
    Mouse(c.target, QEvent::MouseMove, c.point + QPoint(30, -20), Qt::NoButton, c.button | Qt::LeftButton);
    EXPECT_EQ(form_->pos(), start);
    // For Button2 the release falls at (90, 40), above its top edge at 48, so Qt does not take it
    // as a click.
    Mouse(c.target, QEvent::MouseButtonRelease, c.point + QPoint(30, -20), c.button, Qt::NoButton);
  }
}

TEST_F(FormTest, ReleasingAnyButtonEndsTheDrag) {
  const QPoint start = form_->pos();
  Mouse(form_.get(), QEvent::MouseButtonPress, QPoint(250, 50), Qt::LeftButton, Qt::LeftButton);
  // A second button pressed during a drag leaves the drag running.
  Mouse(form_.get(), QEvent::MouseButtonPress, QPoint(250, 50), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
  EXPECT_TRUE(form_->Dragging);
  // Releasing the right button ends the drag although the left one is still down, and the move
  // that follows has no effect.
  Mouse(form_.get(), QEvent::MouseButtonRelease, QPoint(250, 50), Qt::RightButton, Qt::LeftButton);
  EXPECT_FALSE(form_->Dragging);
  Mouse(form_.get(), QEvent::MouseMove, QPoint(280, 30), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(form_->pos(), start);
}

TEST_F(FormTest, MoveWithoutTheLeftButtonHeldDoesNothing) {
  const QPoint start = form_->pos();
  Mouse(form_.get(), QEvent::MouseButtonPress, QPoint(250, 50), Qt::LeftButton, Qt::LeftButton);
  Mouse(form_.get(), QEvent::MouseMove, QPoint(280, 30), Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(form_->pos(), start);
  // The move is ignored, but the drag itself stays on.
  EXPECT_TRUE(form_->Dragging);
}

TEST_F(FormTest, CancelledDialogsChangeNothing) {
  // A value other than 0 makes an unwanted reset visible. The paint count is cleared afterwards
  // because changing the bar may itself cause paints.
  form_->ProgressBar1->setValue(37);
  paints_->paints = 0;
  form_->Button2->click();
  form_->Button3->click();
  EXPECT_EQ(open_dlg_->calls, 1);
  EXPECT_EQ(open2_->calls, 1);
  EXPECT_TRUE(log_.messages.empty());
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_EQ(form_->ProgressBar1->value(), 37);
  EXPECT_EQ(paints_->paints, 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path("")));
}

TEST_F(FormTest, SplitThenAssembleCompleteAndResetTheBar) {
  const std::string flash = test::SmallFlashFile();
  test::WriteFile(folder_.Path("fw.shx"), flash);

  open_dlg_->answers.push_back(folder_.QPath("fw.shx"));
  form_->Button2->click();
  // The message is evaluated only if the assertion fails, so front() is not called on an empty
  // list.
  ASSERT_TRUE(log_.errors.empty()) << log_.errors.front().text.toStdString();
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Completed!");
  // The value was taken when the box opened, so it shows that the bar had moved before the reset
  // checked below.
  EXPECT_GT(log_.messages[0].bar_value, 0) << "the job's progress reaches the bar";
  EXPECT_GE(log_.messages[0].form_paints, 1) << "the window repaints before the job";
  EXPECT_EQ(form_->ProgressBar1->value(), 0);
  const auto parts = folder_.Path("Extracted Bin");
  // The first part is an exact copy of the file's first 8172 bytes. Comparing inside EXPECT_TRUE
  // keeps a failure from printing them all.
  EXPECT_TRUE(test::ReadFile(parts / "fw0.bin") == flash.substr(0, 8172));
  EXPECT_EQ(test::ReadFile(parts / "fw1.bin"), std::string("\x01\x02\x03", 3));

  // The list written by the split feeds the assembly, which puts its result beside the parts.
  open2_->answers.push_back(QString::fromStdString((parts / "fw.lst").string()));
  form_->Button3->click();
  ASSERT_TRUE(log_.errors.empty()) << log_.errors.front().text.toStdString();
  ASSERT_EQ(log_.messages.size(), 2u);
  EXPECT_EQ(log_.messages[1].text, "Completed!");
  EXPECT_EQ(form_->ProgressBar1->value(), 0);
  // Same header and records; only the closing sum record may differ from the fixture's.
  const std::string assembled = test::ReadFile(parts / "fw.shx");
  ASSERT_EQ(assembled.size(), flash.size());
  // The closing record fills the last 14 characters: what comes before must match exactly, and of
  // the record only the first eight characters are checked.
  EXPECT_TRUE(assembled.compare(0, flash.size() - 14, flash, 0, flash.size() - 14) == 0);
  EXPECT_EQ(assembled.substr(flash.size() - 14, 8), "S7054353");
}

TEST_F(FormTest, FailureShowsTheErrorBoxAndTheWindowGoesOn) {
  form_->ProgressBar1->setValue(37);
  open_dlg_->answers.push_back(folder_.QPath("missing.shx"));
  form_->Button2->click();
  ASSERT_EQ(log_.errors.size(), 1u);
  EXPECT_EQ(log_.errors[0].text, "File not found.");
  EXPECT_TRUE(log_.messages.empty());
  EXPECT_EQ(form_->ProgressBar1->value(), 37);
  EXPECT_TRUE(form_->isVisible());

  // A good file after the failure must complete, and the error count must stay at one.
  test::WriteFile(folder_.Path("fw.shx"), test::SmallFlashFile());
  open_dlg_->answers.push_back(folder_.QPath("fw.shx"));
  form_->Button2->click();
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Completed!");
  EXPECT_EQ(log_.errors.size(), 1u);
}

// The window keeps its "Completed!" whatever the split leaves out, and shows a refusal
// to overwrite another list's part in the error box, as any failure.
TEST_F(FormTest, SplitFindingsChangeNothingAndACollisionIsAFailure) {
  std::string flash = test::SmallFlashFile();
  flash.resize(flash.size() - 14);  // no closing checksum record
  // The closing record is gone and another record follows the data; neither keeps the split from
  // completing.
  test::WriteFile(folder_.Path("fw.shx"), flash + "S1050000AABB4A\r\n");
  open_dlg_->answers.push_back(folder_.QPath("fw.shx"));
  form_->Button2->click();
  EXPECT_TRUE(log_.errors.empty());
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Completed!");

  const auto parts = folder_.Path("Extracted Bin");
  // Part names join the file's base name and a number. This list claims number 10 of fw, which is
  // fw10.bin, and part 0 of fw1.shx has that very name, so splitting it would overwrite another
  // list's part.
  WriteListFile((parts / "fw.lst").string(), {"File: 10", "Addr: 00000000"});
  test::WriteFile(folder_.Path("fw1.shx"), test::SmallFlashFile());
  form_->ProgressBar1->setValue(37);
  open_dlg_->answers.push_back(folder_.QPath("fw1.shx"));
  form_->Button2->click();
  ASSERT_EQ(log_.errors.size(), 1u);
  EXPECT_EQ(log_.errors[0].text, "'fw10.bin' is a part of fw.lst.");
  // The one message is from the first split; the refused one adds none.
  EXPECT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(form_->ProgressBar1->value(), 37);
  // The refusal comes before the part is written.
  EXPECT_FALSE(std::filesystem::exists(parts / "fw10.bin"));
}

TEST_F(FormTest, WrongFileKeepsTheBarsValue) {
  // A list with a foreign first line is answered by the plain message box, not the error box, and
  // the bar is not touched.
  test::WriteFile(folder_.Path("other.lst"), "This file is created by someone else\r\nFile: 1\r\n");
  form_->ProgressBar1->setValue(37);
  open2_->answers.push_back(folder_.QPath("other.lst"));
  form_->Button3->click();
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Wrong file!");
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_EQ(form_->ProgressBar1->value(), 37);
}

TEST_F(FormTest, ProgressSinkClampsAndPaintsTheBarAtOnce) {
  test::PaintCounter bar_paints(form_->ProgressBar1);
  // Every shown value differs from the one before it (0, 42, 100, 0, 100, 7), so each call has a
  // change to paint.
  const std::pair<int, int> cases[] = {{42, 42}, {150, 100}, {-5, 0}, {100, 100}, {7, 7}};
  for (const auto& [percent, shown] : cases) {
    const int before = bar_paints.paints;
    form_->progress_sink()(percent);
    EXPECT_EQ(form_->ProgressBar1->value(), shown) << percent;
    // No events are processed in between, so the paint must happen inside the call.
    EXPECT_GT(bar_paints.paints, before) << percent;
  }
}

TEST_F(FormTest, CloseEndsTheWindow) {
  form_->Button1->click();
  EXPECT_FALSE(form_->isVisible());
}

TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveIt) {
  // The last character decides: a full stop is added if its code is above that of the full stop
  // itself, as for letters and digits. The characters !, ) and - lie below it and stay as they
  // are, and an empty message stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"File not found", "File not found."},
      {"'$G1' is not a valid integer value", "'$G1' is not a valid integer value."},
      {"Wrong file!", "Wrong file!"},
      {"I/O error 5", "I/O error 5."},
      {"done.", "done."},
      {"(see log)", "(see log)"},
      {"a-", "a-"},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(ErrorBoxText(message), shown) << message;
  }
}

}  // namespace
}  // namespace vexmora::ui
