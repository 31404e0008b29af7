// The form's real window under wine: its place, style and controls, the commands
// with their dialogs and boxes answered by doubles, and the drag.
#include "ui/win32/win32_form.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/base/utf.h"
#include "tests/test_util.h"
#include "tests/ui/fakes.h"
#include "ui/win32/win32_api.h"

namespace vexmora::ui::win32 {
namespace {

// The buffer has room for the closing NUL, and the resize to the number of characters copied drops
// it again. A window without text gives an empty string.
std::string TextOf(HWND window) {
  std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
  text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// The buffer starts zeroed, so a failed call gives an empty name instead of garbage.
std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return Utf16ToUtf8(std::u16string(name, name + wcslen(name)));
}

// A child's rectangle in its parent's client coordinates.
TRect ChildRect(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  // GetWindowRect gives screen coordinates. A null source window means the screen, and the 2
  // treats the rectangle as its two corner points.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// Right and bottom lie one past the last pixel, so a window 499 wide at x 261 ends at 760.
TRect ScreenRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// Packs a client point the way mouse messages carry it, with x in the low word and y in the high
// word.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// wchar_t is 16 bits on Windows, so the UTF-16 units are copied over one by one.
std::wstring WideOf(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16Lenient(text);
  return std::wstring(wide.begin(), wide.end());
}

// A drop as the shell hands it over: a DROPFILES header, then each path in UTF-16 with
// its NUL, then one more NUL.
HGLOBAL MakeDrop(const std::vector<std::string>& paths) {
  std::wstring names;
  // The NUL is added as a character. Added as a string literal it would end the text at once and
  // append nothing.
  for (const std::string& path : paths) names += WideOf(path) + L'\0';
  names += L'\0';
  // GHND gives movable, zeroed memory, which has to be locked to get a pointer to it.
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // The offset from the start of the block to the names, which follow the header directly.
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = {250, 50};
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  std::copy(names.begin(), names.end(), reinterpret_cast<wchar_t*>(drop + 1));
  GlobalUnlock(memory);
  // By the convention of WM_DROPFILES the receiving window releases the block, so the tests do not
  // free it.
  return memory;
}

// What the bar went through: each new position, and each paint of it.
std::vector<std::string>* bar_events = nullptr;
// The bar's own procedure, which handles each message after it is logged and is put back when the
// test is done with the log.
WNDPROC bar_proc = nullptr;
// The message is logged before it is passed on. A bar that paints while it handles PBM_SETPOS
// therefore still logs "pos" first and "paint" after it.
LRESULT CALLBACK LoggingBarProc(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == PBM_SETPOS) bar_events->push_back("pos " + std::to_string(static_cast<int>(wparam)));
  if (message == WM_PAINT) bar_events->push_back("paint");
  return CallWindowProcW(bar_proc, bar, message, wparam, lparam);
}

// Each system message box as it opens (its caption, text and icon), then answered with OK.
struct SeenBox {
  std::string caption;
  std::string text;
  HICON icon = nullptr;
};
// A hook procedure takes no pointer of the caller's, so the list is reached through this variable.
// It must be set before the hook is installed.
std::vector<SeenBox>* seen_boxes = nullptr;

// Called for each child of a box. The icon and the text are both static controls, told apart by
// their style. A box without an icon leaves the handle null, and an empty control does not
// overwrite the text. TRUE goes on to the next child.
BOOL CALLBACK ReadBoxControl(HWND control, LPARAM seen) {
  auto* box = reinterpret_cast<SeenBox*>(seen);
  if (ClassOf(control) != "Static" && ClassOf(control) != "STATIC") return TRUE;
  if ((GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    box->icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
  } else if (GetWindowTextLengthW(control) > 0) {
    box->text = TextOf(control);
  }
  return TRUE;
}

// This kind of hook runs after the window procedure has handled the message. At WM_INITDIALOG the
// box's controls have thus been created and filled, and can be read. "#32770" is the system's
// class for dialogs.
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wparam, LPARAM lparam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
  if (code == HC_ACTION && call->message == WM_INITDIALOG && ClassOf(call->hwnd) == "#32770") {
    SeenBox box;
    box.caption = TextOf(call->hwnd);
    EnumChildWindows(call->hwnd, &ReadBoxControl, reinterpret_cast<LPARAM>(&box));
    seen_boxes->push_back(box);
    // Posted, not sent, so that OK arrives in the box's modal loop after its setup is finished.
    PostMessageW(call->hwnd, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Creates a real window for each test, with doubles for the dialogs and boxes. The form holds
// pointers to these members, so TearDown destroys it while they still exist.
class Win32FormTest : public ::vexmora::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Runs before each test, so it has to succeed again when the class is already registered in
    // this process.
    ASSERT_TRUE(Win32Form::RegisterFormClass(GetModuleHandleW(nullptr)));
    form_ = std::make_unique<Win32Form>(GetModuleHandleW(nullptr), &open_dlg_, &open2_, &boxes_);
    if (!form_->Create()) GTEST_SKIP() << "wine can make no window here: no display (Xvfb missing?)";
    ShowWindow(form_->window(), SW_SHOWNOACTIVATE);
    // Sends the first WM_PAINT now, so that it does not count as a paint caused by the test.
    UpdateWindow(form_->window());
  }
  void TearDown() override {
    form_.reset();
    // Destroying the window posted the program's end; the next test starts afresh.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    TempDirTest::TearDown();
  }

  HWND window() const { return form_->window(); }
  int Bar() const { return static_cast<int>(SendMessageW(form_->progress_bar(), PBM_GETPOS, 0, 0)); }
  // Sent, not posted, so the call returns after the button's command has finished, with its job
  // and boxes.
  void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

  test::FakeChooser open_dlg_;
  test::FakeChooser open2_;
  test::BoxLog log_;
  // The callbacks use form_, which is declared later and created in SetUp. That works because they
  // run only when a box is shown.
  test::FakeBoxes boxes_{&log_, [this] { return Bar(); }, [this] { return form_->paints(); }};
  std::unique_ptr<Win32Form> form_;
};

TEST_F(Win32FormTest, WindowIsABorderlessPopUpAtItsPlace) {
  EXPECT_EQ(ScreenRect(window()), (TRect{261, 151, 760, 512}));
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window(), GWL_STYLE));
  EXPECT_TRUE(style & WS_POPUP);
  // Any one of these bits would give the window a frame or caption buttons, so the mask must come
  // out as 0.
  EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_EQ(TextOf(window()), "Vexmora");
  EXPECT_EQ(form_->application_title(), "Vexmora");
  // A class may name a system colour instead of a brush, written as the colour's index plus one.
  EXPECT_EQ(GetClassLongPtrW(window(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

  // Erasing draws nothing and says it is done.
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and would give a
  // monochrome one here.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  // A marker pixel that any erasing would overwrite. The return value 1 tells the system that the
  // background has been dealt with.
  SetPixel(dc, 1, 1, RGB(1, 2, 3));
  EXPECT_EQ(SendMessageW(window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(1, 2, 3));
  // A bitmap cannot be deleted properly while it is selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(Win32FormTest, ControlsAreClassicButtonsAndABarAsLaidOut) {
  struct Case {
    HWND control;
    const char* class_name;
    TControlLayout layout;
  };
  const Case cases[] = {{form_->button1(), "Button", layout::kButton1},
                        {form_->button2(), "Button", layout::kButton2},
                        {form_->button3(), "Button", layout::kButton3},
                        {form_->progress_bar(), "msctls_progress32", layout::kProgressBar1}};
  for (const Case& c : cases) {
    // The bar has no text in its layout, so it gets a name for the trace here and an empty caption
    // in the check below.
    SCOPED_TRACE(c.layout.text != nullptr ? c.layout.text : "ProgressBar1");
    ASSERT_NE(c.control, nullptr);
    EXPECT_STRCASEEQ(ClassOf(c.control).c_str(), c.class_name);
    EXPECT_EQ(ChildRect(c.control), c.layout.Bounds());
    EXPECT_EQ(TextOf(c.control), c.layout.text != nullptr ? c.layout.text : "");
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(c.control, GWL_STYLE));
    EXPECT_FALSE(style & WS_TABSTOP);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(c.control, WM_GETFONT, 0, 0)), sizeof(font), &font);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(font.lfFaceName, font.lfFaceName + wcslen(font.lfFaceName))),
              "MS Sans Serif");
    // A negative height asks for characters 11 pixels high, not for a line cell of 11.
    EXPECT_EQ(font.lfHeight, -11);
    if (c.control != form_->progress_bar()) {
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
    } else {
      // Without this style the bar fills in separate blocks.
      EXPECT_FALSE(style & PBS_SMOOTH);
    }
  }
  // TRUE asks for the lower limit and FALSE for the upper one.
  EXPECT_EQ(SendMessageW(form_->progress_bar(), PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageW(form_->progress_bar(), PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(Bar(), 0);
}

TEST_F(Win32FormTest, HandPointerOverTheButtonsOnly) {
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  for (HWND button : {form_->button1(), form_->button2(), form_->button3()}) {
    // Clears the pointer left by the previous button, so each button has to set the hand itself.
    SetCursor(nullptr);
    // The message goes to the parent, as a control passes it up, and names in wparam the window
    // under the pointer.
    EXPECT_TRUE(SendMessageW(window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(button), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), hand);
  }
  // Over the form itself the pointer has to change back from the hand to the arrow.
  SendMessageW(window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(window()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(Win32FormTest, SplitShowsEachStepInTheBarThenCompletedThenZero) {
  const std::string flash = Path("fw.shx");
  ::vexmora::test::WriteFile(flash, test::SmallFlashFile());
  open_dlg_.answers.push_back(flash);
  std::vector<std::string> events;
  // The log has to be in place before the bar's procedure is replaced, since each position or
  // paint message writes to it.
  bar_events = &events;
  bar_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(form_->progress_bar(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LoggingBarProc)));
  const int paints_before = form_->paints();

  Click(form_->button2());

  // Put back before the log goes out of scope, or a later paint of the bar would write to a vector
  // that is gone.
  SetWindowLongPtrW(form_->progress_bar(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(bar_proc));
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Completed!");
  EXPECT_TRUE(log_.errors.empty());
  // The whole window was painted before the job ran.
  EXPECT_GT(log_.messages[0].form_paints, paints_before);
  // Every new position was painted before the job went on; the last one is 0. (wine's bar
  // already paints inside PBM_SETPOS, so there only Windows needs the shell's UpdateWindow.)
  std::vector<int> positions;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].rfind("pos ", 0) != 0) continue;
    const int position = std::stoi(events[i].substr(4));
    // A repeated position changes nothing on screen and needs no paint. The bar starts at 0, so a
    // first "pos 0" is skipped as well.
    if (position == (positions.empty() ? 0 : positions.back())) continue;
    positions.push_back(position);
    // The paint has to be the very next event. In "pos 10", "pos 20", "paint" the step to 10 would
    // never have been seen, and the check fails for it.
    EXPECT_TRUE(i + 1 < events.size() && events[i + 1] == "paint") << "no paint after " << events[i];
  }
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.back(), 0);
  // The box showed over the job's last step, and the bar went back to 0 after it.
  EXPECT_EQ(log_.messages[0].bar_position, positions[positions.size() - 2]);
  EXPECT_GT(log_.messages[0].bar_position, 0);
  EXPECT_EQ(Bar(), 0);
  EXPECT_EQ(open_dlg_.calls, 1);
}

TEST_F(Win32FormTest, ForeignListSaysWrongFileAndTheBarKeepsItsValue) {
  // A start value other than 0 tells a bar that was left alone from one that was reset.
  form_->form().progress_sink()(37);
  const std::string list = Path("parts.lst");
  ::vexmora::test::WriteFile(list, "not a list of ours\r\n");
  open2_.answers.push_back(list);

  Click(form_->button3());

  ASSERT_EQ(log_.messages.size(), 1u);
  // A list in a foreign format is reported as a plain message, not as an error.
  EXPECT_EQ(log_.messages[0].text, "Wrong file!");
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_EQ(Bar(), 37);
}

TEST_F(Win32FormTest, MissingFileEndsInTheErrorBoxAndTheWindowGoesOn) {
  form_->form().progress_sink()(37);
  open_dlg_.answers.push_back(Path("missing.shx"));
  Click(form_->button2());
  ASSERT_EQ(log_.errors.size(), 1u);
  EXPECT_EQ(log_.errors[0].text, "File not found.");
  EXPECT_TRUE(log_.messages.empty());
  EXPECT_EQ(Bar(), 37);

  // The same window then runs a good file, which shows that the failure left nothing behind that
  // blocks the next job.
  const std::string flash = Path("fw.shx");
  ::vexmora::test::WriteFile(flash, test::SmallFlashFile());
  open_dlg_.answers.push_back(flash);
  Click(form_->button2());
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0].text, "Completed!");
  EXPECT_TRUE(IsWindowVisible(window()));
}

TEST_F(Win32FormTest, CancelledDialogChangesNothing) {
  form_->form().progress_sink()(37);
  // Carries out a paint still pending from the new position before the count is taken.
  UpdateWindow(window());
  const int paints = form_->paints();
  Click(form_->button2());
  Click(form_->button3());
  // A repaint requested by the clicks would still be waiting. This forces it, so that it shows up
  // in the count.
  UpdateWindow(window());
  EXPECT_EQ(open_dlg_.calls, 1);
  EXPECT_EQ(open2_.calls, 1);
  EXPECT_EQ(form_->paints(), paints);
  EXPECT_EQ(Bar(), 37);
  EXPECT_TRUE(log_.messages.empty());
  EXPECT_TRUE(log_.errors.empty());
}

TEST(CommandLineFiles, EveryWordAfterTheProgramAsUtf8) {
  // The program's own word is dropped, quotes keep a name with spaces together, and the letters
  // U+00FC and U+00DF become C3 BC and C3 9F. The literal is split after \x9F because the
  // following "e" would otherwise be read as a hex digit.
  const std::pair<const wchar_t*, std::vector<std::string>> cases[] = {
      {L"vexmora.exe", {}},
      {L"\"C:\\Program Files\\Vexmora\\vexmora.exe\" \"Z:\\tmp\\my fw.shx\" b.LST",
       {"Z:\\tmp\\my fw.shx", "b.LST"}},
      {L"vexmora.exe Gr\u00FC\u00DFe.shx", {"Gr\xC3\xBC\xC3\x9F" "e.shx"}},
  };
  for (const auto& [command_line, files] : cases) EXPECT_EQ(CommandLineFiles(command_line), files);
}

// `vexmora FILE`: the window shows, then the job runs as after a click on its button.
TEST_F(Win32FormTest, AFileOnTheCommandLineRunsItsJobInTheShownWindow) {
  // SetUp has already shown the window, so it is hidden again to prove that the start shows it.
  ShowWindow(window(), SW_HIDE);
  const std::string flash = Path("fw.shx");
  ::vexmora::test::WriteFile(flash, test::SmallFlashFile());
  const int paints = form_->paints();
  // The path is quoted because a temporary directory may have spaces in its name. The job is over
  // when this call returns, so the log can be read at once.
  StartProgram(*form_, SW_SHOWNOACTIVATE, (L"vexmora.exe \"" + WideOf(flash) + L"\"").c_str());
  ASSERT_EQ(log_.shown, std::vector<std::string>{"message: Completed!"});
  EXPECT_GT(log_.messages[0].form_paints, paints);
  EXPECT_GT(log_.messages[0].bar_position, 0);
  EXPECT_EQ(Bar(), 0);
  EXPECT_EQ(open_dlg_.calls, 0);
  EXPECT_TRUE(::vexmora::test::Exists(Path("Extracted Bin/fw1.bin")));
  EXPECT_TRUE(IsWindowVisible(window()));
}

TEST_F(Win32FormTest, WithoutAFileTheStartOnlyShowsTheWindow) {
  ShowWindow(window(), SW_HIDE);
  StartProgram(*form_, SW_SHOWNOACTIVATE, L"vexmora.exe");
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_TRUE(log_.shown.empty());
  EXPECT_EQ(open_dlg_.calls + open2_.calls, 0);
  EXPECT_EQ(Bar(), 0);
}

TEST_F(Win32FormTest, DroppedFilesRunOneAfterAnotherEachAsIfPicked) {
  // The system offers drops only to windows with this style.
  EXPECT_TRUE(GetWindowLongPtrW(window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  const std::string flash = Path("Gr\xC3\xBC\xC3\x9F" "e.shx");
  ::vexmora::test::WriteFile(flash, test::SmallFlashFile());
  const std::string notes = Path("notes.txt");
  // Sending waits for all three jobs. The list file named last does not exist yet and is written
  // by the first job, so the order matters. The names go in as UTF-16 and must come back as the
  // same UTF-8 in the messages.
  SendMessageW(window(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(MakeDrop({flash, notes, Path("Extracted Bin/Gr\xC3\xBC\xC3\x9F" "e.lst")})),
               0);
  const std::vector<std::string> shown = {
      "message: " + flash + ": Completed!",
      "error: '" + notes + "' is neither a flash file (.shx) nor a list file (.lst)",
      "message: " + Path("Extracted Bin/Gr\xC3\xBC\xC3\x9F" "e.lst") + ": Completed!",
  };
  EXPECT_EQ(log_.shown, shown);
  EXPECT_EQ(open_dlg_.calls + open2_.calls, 0);
  // Splitting and joining again gives the original bytes, under a name outside ASCII too.
  EXPECT_EQ(::vexmora::test::ReadFile(Path("Extracted Bin/Gr\xC3\xBC\xC3\x9F" "e.shx")), test::SmallFlashFile());
  EXPECT_EQ(Bar(), 0);
  EXPECT_TRUE(IsWindowVisible(window()));
}

TEST_F(Win32FormTest, ADroppedFileWithFindingsShowsThemUnderCompleted) {
  // The ending in capitals has to be accepted like the small one.
  const std::string flash = Path("fw.SHX");
  ::vexmora::test::WriteFile(flash, test::FlashFileWithFindings());
  SendMessageW(window(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({flash})), 0);
  ASSERT_EQ(log_.shown.size(), 1u);
  ASSERT_EQ(log_.warnings.size(), 1u);
  EXPECT_EQ(log_.warnings[0].text, test::CompletedWithFindings());
  EXPECT_GT(log_.warnings[0].bar_position, 0) << "the box shows over the job's last step";
  EXPECT_EQ(Bar(), 0);
  EXPECT_TRUE(log_.errors.empty());
}

// The system's own boxes of a run over two files, then of one: each of the two names its
// file, the one with findings has the warning icon, and the clean one none.
TEST_F(Win32FormTest, FindingsWarnAndSeveralFilesEachNameTheirOwn) {
  // Built without the boxes double, so this form opens the system's message boxes.
  Win32Form form(GetModuleHandleW(nullptr), &open_dlg_, &open2_);
  ASSERT_TRUE(form.Create());
  ShowWindow(form.window(), SW_SHOWNOACTIVATE);
  ::vexmora::test::WriteFile(Path("clean.shx"), test::SmallFlashFile());
  ::vexmora::test::WriteFile(Path("odd.shx"), test::FlashFileWithFindings());
  std::vector<SeenBox> seen;
  seen_boxes = &seen;
  // Limited to this thread, which is the one that opens the boxes. Without the hook each box would
  // wait for a user and the test would hang.
  const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, &AnswerBoxes, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  form.form().OpenFiles({Path("clean.shx"), Path("odd.shx")});
  form.form().OpenFiles({Path("odd.shx")});
  UnhookWindowsHookEx(hook);

  ASSERT_EQ(seen.size(), 3u);
  // System icons are shared, so loading one again gives the same handle and handles can be
  // compared.
  const HICON warning = LoadIconW(nullptr, IDI_WARNING);
  EXPECT_EQ(seen[0].text, Path("clean.shx") + ": Completed!");
  EXPECT_EQ(seen[0].icon, nullptr);
  EXPECT_EQ(seen[1].text, Path("odd.shx") + ": " + test::CompletedWithFindings());
  EXPECT_EQ(seen[1].icon, warning);
  EXPECT_EQ(seen[2].text, test::CompletedWithFindings()) << "one file: as before";
  EXPECT_EQ(seen[2].icon, warning);
  for (const SeenBox& box : seen) EXPECT_EQ(box.caption, "Vexmora");
}

TEST_F(Win32FormTest, CloseEndsTheProgramWithExitCodeZero) {
  Click(form_->button1());
  // The form forgets its handle once the window is destroyed.
  EXPECT_EQ(form_->window(), nullptr);
  MSG message;
  // The filter picks out the quit message alone, whose wparam is the program's exit code.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
}

TEST_F(Win32FormTest, LeftDragOnTheSurfaceMovesTheWindowAndHoldsTheMouse) {
  SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, At(250, 50));
  // With the mouse captured, moves reach the window even when the pointer has left it.
  EXPECT_EQ(GetCapture(), window());
  SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, At(280, 30));
  // From the grip at (250, 50) to (280, 30) is +30 and -20, so the corner goes from (261, 151) to
  // (291, 131).
  EXPECT_EQ(ScreenRect(window()), (TRect{291, 131, 790, 492}));
  // The pointer, now at client (250, 50) again, drags on from there.
  SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, At(240, 60));
  // The window had moved under the pointer, so (240, 60) is again measured from the grip: -10 and
  // +10 give (281, 141).
  EXPECT_EQ(ScreenRect(window()), (TRect{281, 141, 780, 502}));
  SendMessageW(window(), WM_LBUTTONUP, 0, At(240, 60));
  EXPECT_EQ(GetCapture(), nullptr);
  // The keys still claim that the left button is held, but after the release the form must not
  // follow.
  SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, At(300, 100));
  EXPECT_EQ(ScreenRect(window()), (TRect{281, 141, 780, 502}));
}

// Each case must neither capture the mouse nor move the window. The right and middle presses also
// report the left button as held, so the form has to go by the message and not by the key flags.
TEST_F(Win32FormTest, PressesThatStartNoDrag) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM keys;
    int x;
    int y;
  };
  const Case cases[] = {
      {"on the gradient strip", WM_LBUTTONDOWN, MK_LBUTTON, 400, 100},
      {"on the warning label", WM_LBUTTONDOWN, MK_LBUTTON, 30, 140},
      {"on the progress label", WM_LBUTTONDOWN, MK_LBUTTON, 30, 295},
      {"with the right button", WM_RBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, 250, 50},
      {"with the middle button", WM_MBUTTONDOWN, MK_MBUTTON | MK_LBUTTON, 250, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendMessageW(window(), c.message, c.keys, At(c.x, c.y));
    EXPECT_EQ(GetCapture(), nullptr);
    SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, At(c.x + 30, c.y - 20));
    EXPECT_EQ(ScreenRect(window()), (TRect{261, 151, 760, 512}));
  }
}

TEST_F(Win32FormTest, AnyReleaseOrALostMouseEndsTheDrag) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  // The right release still reports the left button as held, yet it ends the drag. Giving the
  // capture to a button makes the system tell the form that it has lost the mouse.
  const Case cases[] = {
      {"right button released", [&] { SendMessageW(window(), WM_RBUTTONUP, MK_LBUTTON, At(250, 50)); }},
      {"mouse taken by another window", [&] { SetCapture(form_->button1()); ReleaseCapture(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the window back at its starting place for each case. The zero size is ignored because
    // of SWP_NOSIZE.
    SetWindowPos(window(), nullptr, 261, 151, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, At(250, 50));
    c.end();
    EXPECT_FALSE(form_->form().Dragging);
    SendMessageW(window(), WM_MOUSEMOVE, MK_LBUTTON, At(280, 30));
    EXPECT_EQ(ScreenRect(window()), (TRect{261, 151, 760, 512}));
  }
}

}  // namespace
}  // namespace vexmora::ui::win32
