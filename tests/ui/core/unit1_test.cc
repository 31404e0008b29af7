#include "ui/core/unit1.h"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "../../test_util.h"
#include "../fakes.h"
#include "conversion/format/list_file.h"

namespace vexmora::ui {
namespace {

using vexmora::test::ReadFile;
using vexmora::test::WriteFile;

// The form is given pointers to the fakes, so form_ is declared last: they are built before it and
// destroyed after it.
class FormTest : public vexmora::test::TempDirTest {
 protected:
  FormTest() : form_(&window_, &bar_, &open_dlg_, &open2_, &boxes_) {}

  // FormCreate runs while showing is still false; the creation test relies on this order when it
  // expects no area repaints.
  void SetUp() override {
    TempDirTest::SetUp();
    form_.FormCreate();
    window_.showing = true;
  }

  test::FakeWindow window_;
  test::FakeBar bar_;
  test::FakeChooser open_dlg_;
  test::FakeChooser open2_;
  test::BoxLog log_;
  // The lambdas read the bar and the window when a box is shown, not here, so a log entry keeps
  // the values of that moment after the bar has moved on.
  test::FakeBoxes boxes_{&log_, [this] { return bar_.position; }, [this] { return window_.repaints; }};
  TForm1 form_;
};

TEST_F(FormTest, CreationSetsTheApplicationTitleAndLoadsTheStrip) {
  EXPECT_EQ(form_.Caption(), "Vexmora");
  EXPECT_EQ(window_.application_title, "Vexmora");
  EXPECT_FALSE(form_.Dragging);
  EXPECT_EQ(form_.Gradient1.BoundsRect(), (TRect{376, 40, 497, 360}));
  // Red is in the low byte: 0x00463720 is red 0x20, green 0x37, blue 0x46, or 32, 55, 70.
  EXPECT_EQ(form_.Gradient1.Colors().clStart(), 0x00463720);
  EXPECT_EQ(form_.Gradient1.Colors().clEnd(), clBlack);
  // The bottom edge is exclusive: 360 - 40 = 320 rows.
  EXPECT_EQ(form_.Gradient1.picture().height(), 320);
  EXPECT_TRUE(window_.area_repaints.empty()) << "the strip asks for no repaint before the window exists";
}

// x, y of a press on the form's window: a control's place starts no drag.
TEST_F(FormTest, PressesOnControlsOrWithOtherButtonsStartNoDrag) {
  struct Case {
    const char* name;
    TMouseButton button;
    TPoint point;
  };
  const Case cases[] = {
      {"label", mbLeft, {30, 140}},         {"gradient strip", mbLeft, {420, 100}},
      {"progress bar", mbLeft, {100, 320}}, {"button", mbLeft, {60, 60}},
      {"Close over the strip", mbLeft, {437, 324}},
      {"right button on the surface", mbRight, {250, 50}},
      {"middle button on the surface", mbMiddle, {250, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shift state is ssLeft in every case, so in the last two it is the button argument alone
    // that must refuse the drag.
    form_.MouseDown(c.button, ssLeft, c.point.x, c.point.y);
    EXPECT_FALSE(form_.Dragging);
    EXPECT_FALSE(window_.captured);
    // Had a drag begun, this move would shift the window by 30 and -20, so the effect is checked
    // as well as the flag.
    form_.FormMouseMove(ssLeft, c.point.x + 30, c.point.y - 20);
    EXPECT_EQ(window_.position, layout::kFormPosition);
  }
  // The button lies over the strip and must win the hit test: (437, 324) is inside the strip's
  // bounds too, yet yields Button1. Bare surface yields null, and there a left press starts a
  // drag.
  EXPECT_EQ(form_.ControlAt(437, 324), &form_.Button1);
  EXPECT_EQ(form_.ControlAt(437, 300), &layout::kGradient1);
  EXPECT_EQ(form_.ControlAt(250, 50), nullptr);
}

TEST_F(FormTest, LeftDragMovesLeftThenTopAndKeepsThePointerOverTheGrip) {
  form_.MouseDown(mbLeft, ssLeft, 250, 50);
  EXPECT_TRUE(form_.Dragging);
  EXPECT_TRUE(window_.captured);
  EXPECT_EQ(form_.DragX, 250);
  EXPECT_EQ(form_.DragY, 50);

  // The pointer moved 30 right and 20 up: it is at client (280, 30) of the window not yet moved.
  form_.FormMouseMove(ssLeft, 280, 30);
  // Left and top are set by separate calls, and the fake logs a point after each. From (261, 151),
  // 280 - 250 = 30 gives left 291, then 30 - 50 = -20 gives top 131.
  ASSERT_EQ(window_.moves.size(), 2u);
  EXPECT_EQ(window_.moves[0], (TPoint{291, 151})) << "the left edge first";
  EXPECT_EQ(window_.moves[1], (TPoint{291, 131}));

  // Far outside the window, as the capture delivers it.
  form_.FormMouseMove(ssLeft, 900, 700);
  // Mouse coordinates are relative to the window where it now stands, so the distance from the
  // unchanged anchor (250, 50) is added to the current position: 900 - 250 and 700 - 50 are both
  // 650.
  EXPECT_EQ(window_.position, (TPoint{291 + 650, 131 + 650}));

  form_.FormMouseUp(mbLeft, 0, 900, 700);
  EXPECT_FALSE(form_.Dragging);
  EXPECT_FALSE(window_.captured);
  const TPoint rest = window_.position;
  // The left button is reported as held, so it is the ended drag that keeps the window in place.
  form_.FormMouseMove(ssLeft, 10, 10);
  EXPECT_EQ(window_.position, rest);
}

TEST_F(FormTest, ReleasingAnyButtonEndsTheDragAndMovesNeedTheLeftButton) {
  form_.MouseDown(mbLeft, ssLeft, 250, 50);
  form_.FormMouseMove(ssRight, 280, 30);
  EXPECT_EQ(window_.position, layout::kFormPosition) << "a move without the left button held";
  EXPECT_TRUE(form_.Dragging);
  // A second left press sets the anchor anew.
  form_.MouseDown(mbLeft, ssLeft, 260, 60);
  EXPECT_EQ(form_.DragX, 260);
  EXPECT_EQ(form_.DragY, 60);
  form_.MouseDown(mbRight, ssLeft | ssRight, 260, 60);
  EXPECT_TRUE(form_.Dragging);
  // The shift state still has the left button down, yet the right button's release ends the drag.
  form_.FormMouseUp(mbRight, ssLeft, 260, 60);
  EXPECT_FALSE(form_.Dragging);
  form_.FormMouseMove(ssLeft, 290, 40);
  EXPECT_EQ(window_.position, layout::kFormPosition);
}

TEST_F(FormTest, CancelledDialogsChangeNothing) {
  // Writing the field directly bypasses SetPosition, so bar_.shown stays empty unless the form
  // itself moves the bar. A value other than 0 also exposes an unwanted reset.
  bar_.position = 37;
  form_.Run(&TForm1::Button2Click);
  form_.Run(&TForm1::Button3Click);
  EXPECT_EQ(open_dlg_.calls, 1);
  EXPECT_EQ(open2_.calls, 1);
  EXPECT_TRUE(log_.messages.empty());
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_EQ(bar_.position, 37);
  EXPECT_TRUE(bar_.shown.empty());
  EXPECT_EQ(window_.repaints, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(FormTest, SplitThenAssembleCompleteAndResetTheBar) {
  const std::string flash = test::SmallFlashFile();
  WriteFile(Path("fw.shx"), flash);

  open_dlg_.answers.push_back(Path("fw.shx"));
  form_.Run(&TForm1::Button2Click);
  ASSERT_TRUE(log_.errors.empty()) << log_.errors.front().text;
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Completed!");
  EXPECT_TRUE(log_.warnings.empty()) << "a clean run's box has no icon";
  EXPECT_GT(log_.messages[0].bar_position, 0) << "the job's progress reaches the bar";
  EXPECT_EQ(log_.messages[0].form_paints, 1) << "the window repaints once, before the job";
  EXPECT_EQ(bar_.position, 0);
  EXPECT_TRUE(ReadFile(Path("Extracted Bin/fw0.bin")) == flash.substr(0, 8172));
  EXPECT_EQ(ReadFile(Path("Extracted Bin/fw1.bin")), std::string("\x01\x02\x03", 3));

  open2_.answers.push_back(Path("Extracted Bin/fw.lst"));
  form_.Run(&TForm1::Button3Click);
  ASSERT_TRUE(log_.errors.empty()) << log_.errors.front().text;
  ASSERT_EQ(log_.messages.size(), 2u);
  EXPECT_EQ(log_.messages[1].text, "Completed!");
  EXPECT_EQ(bar_.position, 0);
  // Same header and records; only the closing sum record may differ from the fixture's.
  const std::string assembled = ReadFile(Path("Extracted Bin/fw.shx"));
  ASSERT_EQ(assembled.size(), flash.size());
  EXPECT_TRUE(assembled.compare(0, flash.size() - 14, flash, 0, flash.size() - 14) == 0);
  EXPECT_EQ(assembled.substr(flash.size() - 14, 8), "S7054353");
}

TEST_F(FormTest, FailureShowsTheErrorBoxAndTheWindowGoesOn) {
  bar_.position = 37;
  open_dlg_.answers.push_back(Path("missing.shx"));
  form_.Run(&TForm1::Button2Click);
  ASSERT_EQ(log_.errors.size(), 1u);
  EXPECT_EQ(log_.errors[0].text, "File not found.");
  EXPECT_TRUE(log_.messages.empty());
  // A failed job leaves the bar where it was, whereas a completed one resets it to 0.
  EXPECT_EQ(bar_.position, 37);
  EXPECT_FALSE(window_.closed);

  WriteFile(Path("fw.shx"), test::SmallFlashFile());
  open_dlg_.answers.push_back(Path("fw.shx"));
  form_.Run(&TForm1::Button2Click);
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Completed!");
  // The single error is the one from the first run.
  EXPECT_EQ(log_.errors.size(), 1u);
}

// What the split finds follows "Completed!" in the box with the warning icon (the bar's reset
// waits for the box); a refusal to overwrite another list's part shows in the error box, as
// any failure.
TEST_F(FormTest, SplitFindingsFollowCompletedAndACollisionIsAFailure) {
  WriteFile(Path("fw.shx"), test::FlashFileWithFindings());
  open_dlg_.answers.push_back(Path("fw.shx"));
  form_.Run(&TForm1::Button2Click);
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_TRUE(log_.messages.empty());
  ASSERT_EQ(log_.warnings.size(), 1u);
  EXPECT_EQ(log_.warnings[0].text, test::CompletedWithFindings());
  EXPECT_GT(log_.warnings[0].bar_position, 0) << "the box shows over the job's last step";
  EXPECT_EQ(bar_.position, 0);
  EXPECT_EQ(bar_.shown.back(), 0);

  WriteListFile(Path("Extracted Bin/fw.lst"), {"File: 10", "Addr: 00000000"});
  WriteFile(Path("fw1.shx"), test::SmallFlashFile());
  bar_.position = 37;
  open_dlg_.answers.push_back(Path("fw1.shx"));
  form_.Run(&TForm1::Button2Click);
  ASSERT_EQ(log_.errors.size(), 1u);
  EXPECT_EQ(log_.errors[0].text, "'fw10.bin' is a part of fw.lst.");
  EXPECT_EQ(log_.shown.size(), 2u);
  EXPECT_EQ(bar_.position, 37);
  EXPECT_FALSE(vexmora::test::Exists(Path("Extracted Bin/fw10.bin")));
}

TEST_F(FormTest, AssembleFindingsFollowCompleted) {
  WriteFile(Path("fw0.bin"), test::SmallFlashFile().substr(0, 8172));
  WriteFile(Path("fw1.bin"), "\x01\x02\x03");
  WriteListFile(Path("fw.lst"), {"File: 1", "Addr: FFFFFFFE"});
  open2_.answers.push_back(Path("fw.lst"));
  form_.Run(&TForm1::Button3Click);
  ASSERT_TRUE(log_.errors.empty()) << log_.errors.front().text;
  EXPECT_EQ(log_.shown, std::vector<std::string>{
                            "warning: Completed!\n\npart 1 runs past FFFFFFFF: 1 of its 3 bytes from FFFFFFFE wrap "
                            "to 00000000"});
  EXPECT_EQ(bar_.position, 0);
  EXPECT_TRUE(vexmora::test::Exists(Path("fw.shx")));
}

// As if each had been picked in its job's dialog, which is not opened: the repaint, the
// job, its box, which names the file; a file for no job, or one that fails, is an error box,
// and the next goes on.
TEST_F(FormTest, OpenedFilesRunOneAfterAnotherAsIfPicked) {
  WriteFile(Path("fw.shx"), test::SmallFlashFile());
  form_.OpenFiles({Path("fw.shx"), "notes.txt", Path("missing.LST"), Path("Extracted Bin/fw.lst")});
  const std::vector<std::string> shown = {
      "message: " + Path("fw.shx") + ": Completed!",
      "error: 'notes.txt' is neither a flash file (.shx) nor a list file (.lst)",
      "error: " + Path("missing.LST") + ": File not found.",
      "message: " + Path("Extracted Bin/fw.lst") + ": Completed!",
  };
  EXPECT_EQ(log_.shown, shown);
  EXPECT_EQ(open_dlg_.calls + open2_.calls, 0);
  EXPECT_EQ(open_dlg_.remembered, std::vector<std::string>{Path("fw.shx")});
  EXPECT_EQ(open2_.remembered, (std::vector<std::string>{Path("missing.LST"), Path("Extracted Bin/fw.lst")}));
  EXPECT_EQ(window_.repaints, 3) << "one before each job";
  EXPECT_EQ(bar_.position, 0);
  EXPECT_EQ(ReadFile(Path("Extracted Bin/fw.shx")), test::SmallFlashFile());
  EXPECT_FALSE(window_.closed);
}

// Of several files, the findings' box and "Wrong file!" name their file too; a single file's
// box, and that of a file picked after such a run, is as a picked file's.
TEST_F(FormTest, InARunOverSeveralFilesEveryBoxNamesItsFile) {
  WriteFile(Path("clean.shx"), test::SmallFlashFile());
  WriteFile(Path("odd.shx"), test::FlashFileWithFindings());
  WriteFile(Path("other.lst"), "This file is created by someone else\r\nFile: 1\r\n");
  form_.OpenFiles({Path("clean.shx"), Path("odd.shx"), Path("other.lst")});
  const std::vector<std::string> several = {
      "message: " + Path("clean.shx") + ": Completed!",
      "warning: " + Path("odd.shx") + ": " + test::CompletedWithFindings(),
      "message: " + Path("other.lst") + ": Wrong file!",
  };
  EXPECT_EQ(log_.shown, several);

  log_.shown.clear();
  form_.OpenFiles({Path("odd.shx")});
  open2_.answers.push_back(Path("other.lst"));
  form_.Run(&TForm1::Button3Click);
  const std::vector<std::string> single = {"warning: " + test::CompletedWithFindings(), "message: Wrong file!"};
  EXPECT_EQ(log_.shown, single);
}

// Of several files given or dropped, the box says which one failed and why, as the command
// line does; a job from the dialogs keeps the system's words alone.
TEST_F(FormTest, AGivenFileFailureNamesTheFileAndWhy) {
  const std::string flash = test::SmallFlashFile();
  WriteFile(Path("short.shx"), flash.substr(0, 100));
  std::string bad = flash;
  bad[bad.find("S3", 8172) + 12] = 'G';
  WriteFile(Path("bad.shx"), bad);
  std::filesystem::create_directory(vexmora::test::FsPath(Path("folder.shx")));
  vexmora::WriteListFile(Path("parts.lst"), {"File: 1", "Addr: 00000000"});
  WriteFile(Path("parts0.bin"), flash.substr(0, 8172));
  form_.OpenFiles({Path("a.shx"), Path("b/fw.lst"), Path("short.shx"), Path("bad.shx"), Path("folder.shx"),
                   Path("parts.lst")});
  const std::vector<std::string> shown = {
      "error: " + Path("a.shx") + ": File not found.",
      "error: " + Path("b/fw.lst") + ": Invalid filename (there is no folder '" + Path("b") + "')",
      "error: " + Path("short.shx") + ": Read beyond end of file (shorter than a flash file's 8,172-byte header)",
      "error: " + Path("bad.shx") + ": 2: not a hex digit at column 13, expected 0-9, A-F or a-f, found 'G'",
      "error: " + Path("folder.shx") + ": File access denied ('" + Path("folder.shx") + "' is a folder)",
      "error: " + Path("parts1.bin") + ": File not found.",
  };
  EXPECT_EQ(log_.shown, shown);

  open_dlg_.answers.push_back(Path("a.shx"));
  form_.Run(&TForm1::Button2Click);
  EXPECT_EQ(log_.shown.back(), "error: File not found.");
}

TEST_F(FormTest, WrongFileKeepsTheBarsValue) {
  WriteFile(Path("other.lst"), "This file is created by someone else\r\nFile: 1\r\n");
  bar_.position = 37;
  open2_.answers.push_back(Path("other.lst"));
  form_.Run(&TForm1::Button3Click);
  ASSERT_EQ(log_.messages.size(), 1u);
  // The refusal arrives as a plain message, not an error, yet unlike "Completed!" it is not
  // followed by a reset of the bar.
  EXPECT_EQ(log_.messages[0].text, "Wrong file!");
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_EQ(bar_.position, 37);
}

TEST_F(FormTest, ProgressSinkClampsToTheBarsRange) {
  // Pairs of reported percent and expected position: 150 is held at 100 and -5 at 0.
  const std::pair<int, int> cases[] = {{42, 42}, {150, 100}, {-5, 0}, {100, 100}, {7, 7}};
  for (const auto& [percent, shown] : cases) {
    form_.progress_sink()(percent);
    EXPECT_EQ(bar_.position, shown) << percent;
  }
  EXPECT_EQ(bar_.shown.size(), 5u) << "each value reaches the bar";
}

TEST_F(FormTest, CloseClosesTheWindowWithoutAQuestion) {
  form_.Run(&TForm1::Button1Click);
  EXPECT_TRUE(window_.closed);
  EXPECT_TRUE(log_.messages.empty());
}

TEST_F(FormTest, AnyStandardFailureEndsInTheErrorBox) {
  struct Throwing : FileChooser {
    std::optional<std::string> Execute() override { throw std::runtime_error("I/O error 5"); }
  } throwing;
  // The choosers are passed in at construction, so the throwing one needs a form of its own. Run
  // must catch the exception; if it escaped, the checks below would not be reached.
  TForm1 form(&window_, &bar_, &throwing, &open2_, &boxes_);
  form.Run(&TForm1::Button2Click);
  ASSERT_EQ(log_.errors.size(), 1u);
  EXPECT_EQ(log_.errors[0].text, "I/O error 5.");
}

TEST(JobForFile, TheExtensionInAnyCaseNamesTheJob) {
  // What counts is the text after the last dot of the final path component: the dot in v1.2 and
  // the .shx before .bak are passed over, a bare shx has no extension, and a trailing space makes
  // .lst something else.
  const std::pair<const char*, FileJob> cases[] = {
      {"fw.shx", FileJob::kSplit},       {"FW.SHX", FileJob::kSplit},
      {"/data/v1.2/fw.Shx", FileJob::kSplit}, {"fw.lst", FileJob::kAssemble},
      {"Extracted Bin/FW.LsT", FileJob::kAssemble}, {"fw.shx.bak", FileJob::kNone},
      {"fw.txt", FileJob::kNone},        {"shx", FileJob::kNone},
      {"fw.lst ", FileJob::kNone},       {"parts.lst/fw", FileJob::kNone},
      {"", FileJob::kNone},
  };
  for (const auto& [path, job] : cases) EXPECT_EQ(JobForFile(path), job) << path;
  EXPECT_EQ(NoJobText("my notes.txt"), "'my notes.txt' is neither a flash file (.shx) nor a list file (.lst)");
  // The text ends in a closing parenthesis, which sorts below the full stop.
  EXPECT_EQ(ErrorBoxText(NoJobText("a")), NoJobText("a")) << "the error box adds no full stop";
}

TEST(CompletedText, FindingsFollowABlankLineFiveAtMost) {
  const std::vector<std::string> seven = {"a", "b", "c", "d", "e", "f", "g"};
  const auto first = [&](std::size_t n) { return std::vector<std::string>(seven.begin(), seven.begin() + n); };
  // Past five, a last line counts the rest: 6 findings leave 1 and 7 leave 2. With none, the blank
  // line is left out as well.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "Completed!"},
      {first(1), "Completed!\n\na"},
      {first(5), "Completed!\n\na\nb\nc\nd\ne"},
      {first(6), "Completed!\n\na\nb\nc\nd\ne\nand 1 more"},
      {seven, "Completed!\n\na\nb\nc\nd\ne\nand 2 more"},
  };
  for (const auto& [findings, text] : cases) EXPECT_EQ(CompletedText(findings), text) << findings.size();
}

TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveIt) {
  // The last byte is compared with '.', 0x2E: '!' (0x21), ')' (0x29) and '-' (0x2D) are below it
  // and stay, while letters and digits are above it and gain a stop. The last case ends in byte
  // 0xA9, which must count as above, so a comparison as signed char would fail it. An empty text
  // has no last byte and stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"File not found", "File not found."},
      {"'$G1' is not a valid integer value", "'$G1' is not a valid integer value."},
      {"Wrong file!", "Wrong file!"},
      {"I/O error 5", "I/O error 5."},
      {"done.", "done."},
      {"(see log)", "(see log)"},
      {"a-", "a-"},
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9."},
  };
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(ErrorBoxText(message), shown) << message;
  }
}

}  // namespace
}  // namespace vexmora::ui
