#include "ui/win32/win32_form.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include "conversion/base/utf.h"

#include "ui/win32/win32_text.h"

namespace vexmora::ui::win32 {

namespace {

// No border and no caption; WS_CLIPCHILDREN keeps the form's own drawing off the buttons and the
// bar.
constexpr DWORD kFormStyle = WS_POPUP | WS_CLIPCHILDREN;
// Push buttons that are neither tab stops nor default buttons: the window has no keyboard commands.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
// With SWP_NOSIZE the zero width and height that MoveTo passes are ignored.
constexpr UINT kMoveOnly = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;

TShiftState ShiftOf(WPARAM wparam) {
  TShiftState shift = 0;
  if (wparam & MK_SHIFT) shift |= ssShift;
  if (wparam & MK_CONTROL) shift |= ssCtrl;
  if (wparam & MK_LBUTTON) shift |= ssLeft;
  if (wparam & MK_RBUTTON) shift |= ssRight;
  if (wparam & MK_MBUTTON) shift |= ssMiddle;
  // Mouse messages carry no Alt flag.
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  return shift;
}

std::string Utf8(const wchar_t* text, std::size_t length) { return Utf16ToUtf8(std::u16string(text, text + length)); }

// The dropped files in their order; the drop's memory is the system's again after.
std::vector<std::string> DroppedFiles(HDROP drop) {
  std::vector<std::string> paths;
  // This index asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length asked for leaves out the terminator, hence the extra place. A 10-character path
    // gets 11 places, and the second call returns 10, which trims the NUL off again.
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    paths.push_back(Utf8(path.data(), path.size()));
  }
  DragFinish(drop);
  return paths;
}

RECT RectOf(const TRect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

// Reads 0 while there is no bar, both before CreateControls and after the window is gone.
int Win32ProgressBar::Position() const {
  return bar_ != nullptr ? static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0)) : 0;
}

void Win32ProgressBar::SetPosition(int position) {
  if (bar_ == nullptr) return;
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  // The job keeps the message loop busy, so the bar paints itself now.
  UpdateWindow(bar_);
}

// The real dialogs keep a pointer to owner_, not its values, so the window and title filled in
// later reach them. They are built even when others are given; form_ simply receives the given
// ones.
Win32Form::Win32Form(HINSTANCE instance, FileChooser* open_dlg, FileChooser* open2, MessageBoxes* boxes)
    : instance_(instance),
      real_open_dlg_(&owner_, layout::kOpenDlgFilterName, layout::kOpenDlgFilterPattern, ""),
      real_open2_(&owner_, layout::kOpen2FilterName, layout::kOpen2FilterPattern, layout::kOpen2DefaultExt),
      real_boxes_(&owner_),
      form_(this, &progress_bar_, open_dlg != nullptr ? open_dlg : &real_open_dlg_,
            open2 != nullptr ? open2 : &real_open2_, boxes != nullptr ? boxes : &real_boxes_) {}

// DestroyWindow sends its messages before it returns, so Handle still runs on a whole object here.
// The members go afterwards, which means the fonts outlive the controls that use them.
Win32Form::~Win32Form() {
  if (window_ != nullptr) DestroyWindow(window_);
}

bool Win32Form::RegisterFormClass(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // A second registration of the same name would fail, so an existing class counts as success.
  if (GetClassInfoExW(instance, kFormClassName, &existing)) return true;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &Win32Form::WindowProc;
  window_class.hInstance = instance;
  // The first icon among the program's resources; none in a test program.
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Never painted: the form answers the erase request itself.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  window_class.lpszClassName = kFormClassName;
  return RegisterClassExW(&window_class) != 0;
}

// The result of CreateWindowExW is not needed: WindowProc stores the handle during the call, and
// clears it again if creation breaks off after that. The last argument carries this object to
// WindowProc.
bool Win32Form::Create() {
  if (window_ != nullptr) return true;
  CreateWindowExW(0, kFormClassName, Wide(form_.Caption()).c_str(), kFormStyle, layout::kFormPosition.x,
                  layout::kFormPosition.y, layout::kFormSize.width, layout::kFormSize.height, nullptr, nullptr,
                  instance_, this);
  return window_ != nullptr;
}

LRESULT CALLBACK Win32Form::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Some messages arrive before WM_NCCREATE, when the user data is still zero; they take the
  // default path.
  auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The last message a window gets. Dropping the link and the handles here makes later calls
    // such as Close or RepaintNow do nothing instead of using a dead handle.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = self->button1_ = self->button2_ = self->button3_ = nullptr;
    self->progress_bar_.SetWindow(nullptr);
    self->owner_.window = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->Handle(message, wparam, lparam);
}

LRESULT Win32Form::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // Signed on purpose: with the mouse captured, a point left of the window has a negative x, such
  // as 0xFFFB for -5. Only the mouse messages use these two values.
  const int x = GET_X_LPARAM(lparam);
  const int y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_CREATE:
      // FormCreate comes last, so that it finds the controls made and the dialogs already tied to
      // the window.
      owner_.window = window_;
      CreateControls();
      DragAcceptFiles(window_, TRUE);
      form_.FormCreate();
      return 0;
    case WM_DROPFILES:
      form_.OpenFiles(DroppedFiles(reinterpret_cast<HDROP>(wparam)));
      return 0;
    case WM_DESTROY:
      // Makes GetMessageW return 0, which ends the loop in RunProgram.
      PostQuitMessage(0);
      return 0;
    case WM_ERASEBKGND:
      return form_.WMEraseBkgnd();
    case WM_PAINT:
      Paint();
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        switch (LOWORD(wparam)) {
          case kButton1Id: form_.Run(&TForm1::Button1Click); return 0;
          case kButton2Id: form_.Run(&TForm1::Button2Click); return 0;
          case kButton3Id: form_.Run(&TForm1::Button3Click); return 0;
        }
      }
      break;
    case WM_SETCURSOR: {
      const auto over = reinterpret_cast<HWND>(wparam);
      // A button passes this message to its parent first. Returning TRUE stops it there; otherwise
      // the button would go on to set its own arrow.
      if (LOWORD(lparam) == HTCLIENT && (over == button1_ || over == button2_ || over == button3_)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN: form_.MouseDown(mbLeft, ShiftOf(wparam), x, y); return 0;
    case WM_RBUTTONDOWN: form_.MouseDown(mbRight, ShiftOf(wparam), x, y); return 0;
    case WM_MBUTTONDOWN: form_.MouseDown(mbMiddle, ShiftOf(wparam), x, y); return 0;
    case WM_MOUSEMOVE: form_.FormMouseMove(ShiftOf(wparam), x, y); return 0;
    case WM_LBUTTONUP: form_.FormMouseUp(mbLeft, ShiftOf(wparam), x, y); return 0;
    case WM_RBUTTONUP: form_.FormMouseUp(mbRight, ShiftOf(wparam), x, y); return 0;
    case WM_MBUTTONUP: form_.FormMouseUp(mbMiddle, ShiftOf(wparam), x, y); return 0;
    case WM_CAPTURECHANGED:
      // lparam is the window that gains the capture. It is null after a plain release, so
      // ReleaseMouse leads to MouseCaptureLost as well.
      if (reinterpret_cast<HWND>(lparam) != window_) form_.MouseCaptureLost();
      return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

HWND Win32Form::MakeButton(const TControlLayout& layout, int id) {
  // For a child window the menu argument holds its id, which comes back in the low word of
  // WM_COMMAND.
  const HWND button = CreateWindowExW(0, L"BUTTON", Wide(layout.text).c_str(), kButtonStyle, layout.left, layout.top,
                                      layout.width, layout.height, window_,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  // The control only borrows the font; fonts_ owns it and hands the same one to every control.
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.Get(WindowFont())), FALSE);
  return button;
}

// In tab order: Close, the two commands, the bar.
void Win32Form::CreateControls() {
  button1_ = MakeButton(form_.Button1, kButton1Id);
  button2_ = MakeButton(form_.Button2, kButton2Id);
  button3_ = MakeButton(form_.Button3, kButton3Id);
  const TControlLayout& bar = layout::kProgressBar1;
  const HWND progress = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, bar.left, bar.top,
                                        bar.width, bar.height, window_,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressBar1Id)), instance_,
                                        nullptr);
  SendMessageW(progress, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.Get(WindowFont())), FALSE);
  // The range goes first, because the bar limits positions to the range it has.
  SendMessageW(progress, PBM_SETRANGE32, layout::kProgressMin, layout::kProgressMax);
  SendMessageW(progress, PBM_SETPOS, 0, 0);
  progress_bar_.SetWindow(progress);
}

void Win32Form::Paint() {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as painted; without it the system would keep sending WM_PAINT.
  const HDC dc = BeginPaint(window_, &paint);
  ++paints_;
  GdiSurface surface(dc, &fonts_);
  form_.Paint(surface);
  EndPaint(window_, &paint);
}

bool Win32Form::Showing() const { return window_ != nullptr && IsWindowVisible(window_); }

void Win32Form::RepaintNow(const TRect& area) {
  if (window_ == nullptr) return;
  const RECT rect = RectOf(area);
  // RDW_UPDATENOW has WM_PAINT handled before this returns, so progress shows even while no
  // messages are pumped. The controls are left alone here, unlike in the overload without an area.
  RedrawWindow(window_, &rect, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void Win32Form::RepaintNow() {
  if (window_ == nullptr) return;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

TPoint Win32Form::Position() const {
  RECT rect{};
  GetWindowRect(window_, &rect);
  return {rect.left, rect.top};
}

void Win32Form::MoveTo(int left, int top) { SetWindowPos(window_, nullptr, left, top, 0, 0, kMoveOnly); }

// Each setter reads the other coordinate back from the window and passes it on unchanged.
void Win32Form::SetLeft(int left) { MoveTo(left, Position().y); }

void Win32Form::SetTop(int top) { MoveTo(Position().x, top); }

TSize Win32Form::ClientSize() const {
  RECT rect{};
  GetClientRect(window_, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

TSize Win32Form::OuterSize() const {
  RECT rect{};
  GetWindowRect(window_, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// By the return window_ is null and the quit message is posted, but the object itself lives on.
void Win32Form::Close() {
  if (window_ != nullptr) DestroyWindow(window_);
}

// Changes the caption of message boxes, not the text of the window.
void Win32Form::SetApplicationTitle(const std::string& title) { owner_.title = title; }

void Win32Form::CaptureMouse() { SetCapture(window_); }

void Win32Form::ReleaseMouse() {
  // Checked first so that a capture held by another window is not taken from it.
  if (window_ != nullptr && GetCapture() == window_) ReleaseCapture();
}

std::vector<std::string> CommandLineFiles(const wchar_t* command_line) {
  std::vector<std::string> paths;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(command_line, &count);
  if (words == nullptr) return paths;
  // Word 0 is the program itself, so a command line of a program and two files gives two paths.
  for (int i = 1; i < count; ++i) paths.push_back(Utf8(words[i], wcslen(words[i])));
  // The words and their array are one block, released by one call.
  LocalFree(words);
  return paths;
}

void StartProgram(Win32Form& form, int show_command, const wchar_t* command_line) {
  ShowWindow(form.window(), show_command);
  // Paints at once, so the window is complete before opening files holds up the message loop.
  UpdateWindow(form.window());
  form.form().OpenFiles(CommandLineFiles(command_line));
}

int RunProgram(HINSTANCE instance, int show_command) {
  if (!Win32Form::RegisterFormClass(instance)) return 1;
  Win32Form form1(instance);
  if (!form1.Create()) return 1;
  // Set only after Create, so FormCreate has already run by then; reset below before form1 is
  // destroyed.
  Form1 = &form1.form();
  StartProgram(form1, show_command, GetCommandLineW());
  MSG message;
  // Stops on 0, the quit message, and also on -1, an error.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Form1 = nullptr;
  return 0;
}

}  // namespace vexmora::ui::win32
