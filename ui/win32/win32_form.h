// The main window as a Win32 pop-up: it turns window messages into the form's
// calls and the form's requests into system calls.
#pragma once

#include <string>
#include <vector>

#include "ui/win32/win32_api.h"
#include "ui/core/unit1.h"
#include "ui/win32/win32_dialogs.h"
#include "ui/win32/win32_surface.h"

namespace vexmora::ui::win32 {

inline constexpr const wchar_t* kFormClassName = L"TForm1";
inline constexpr int kButton1Id = 1;
inline constexpr int kButton2Id = 2;
inline constexpr int kButton3Id = 3;
inline constexpr int kProgressBar1Id = 4;

class Win32ProgressBar : public ProgressBar {
 public:
  void SetWindow(HWND bar) { bar_ = bar; }
  HWND window() const { return bar_; }
  int Position() const override;
  void SetPosition(int position) override;

 private:
  HWND bar_ = nullptr;
};

class Win32Form : public FormWindow {
 public:
  // Any dialog or box not given is the system's own.
  explicit Win32Form(HINSTANCE instance, FileChooser* open_dlg = nullptr, FileChooser* open2 = nullptr,
                     MessageBoxes* boxes = nullptr);
  ~Win32Form() override;
  Win32Form(const Win32Form&) = delete;
  Win32Form& operator=(const Win32Form&) = delete;

  // The class of the form's window, once per process; false when the system refuses it.
  static bool RegisterFormClass(HINSTANCE instance);
  // The window and its controls, hidden; false when no window can be made (no display).
  bool Create();

  TForm1& form() { return form_; }
  HWND window() const { return window_; }
  HWND button1() const { return button1_; }
  HWND button2() const { return button2_; }
  HWND button3() const { return button3_; }
  HWND progress_bar() const { return progress_bar_.window(); }
  const std::string& application_title() const { return owner_.title; }
  // Paint requests the form has answered.
  int paints() const { return paints_; }

  // FormWindow
  bool Showing() const override;
  void RepaintNow(const TRect& area) override;
  TPoint Position() const override;
  void SetLeft(int left) override;
  void SetTop(int top) override;
  TSize ClientSize() const override;
  TSize OuterSize() const override;
  void RepaintNow() override;
  void Close() override;
  void SetApplicationTitle(const std::string& title) override;
  void CaptureMouse() override;
  void ReleaseMouse() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  HWND MakeButton(const TControlLayout& layout, int id);
  void Paint();
  void MoveTo(int left, int top);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND button1_ = nullptr;
  HWND button2_ = nullptr;
  HWND button3_ = nullptr;
  DialogOwner owner_;
  GdiFonts fonts_;
  Win32ProgressBar progress_bar_;
  Win32FileChooser real_open_dlg_;
  Win32FileChooser real_open2_;
  Win32MessageBoxes real_boxes_;
  int paints_ = 0;
  // Last: it asks the members above from its constructor on.
  TForm1 form_;
};

// The files a command line names after the program, as UTF-8 paths.
std::vector<std::string> CommandLineFiles(const wchar_t* command_line);
// Shows the window and opens the files the command line names, as if each were picked in turn.
void StartProgram(Win32Form& form, int show_command, const wchar_t* command_line);
// Creates Form1, starts it and runs the message loop until it is closed; the program's exit code.
int RunProgram(HINSTANCE instance, int show_command);

}  // namespace vexmora::ui::win32
