// The main window's behaviour: layout, commands, sinks, error box text and the
// drag, against small interfaces each toolkit's shell implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/progress.h"
#include "conversion/base/error.h"
#include "ui/core/canvas.h"
#include "ui/core/gradient.h"
#include "ui/core/layout.h"

namespace vexmora::ui {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The chosen file's full path (UTF-8), or nothing when the user cancelled.
  virtual std::optional<std::string> Execute() = 0;
  // A file of this dialog's kind opened without it: offered next, as if it had been picked.
  virtual void Remember(const std::string&) {}
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Each returns when the user has closed the box; texts are UTF-8 where they are text at all.
  virtual void ShowMessage(const std::string& text) = 0;
  // The simple box with the warning icon: a job's end that lists findings.
  virtual void ShowWarning(const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;
};

class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual int Position() const = 0;
  // Shows the new position before returning: a job keeps the event loop busy.
  virtual void SetPosition(int position) = 0;
};

// The top-level window as its toolkit has it.
class FormWindow : public GraphicParent {
 public:
  using GraphicParent::RepaintNow;
  // The left and top edges, in screen coordinates.
  virtual TPoint Position() const = 0;
  virtual void SetLeft(int left) = 0;
  virtual void SetTop(int top) = 0;
  virtual TSize ClientSize() const = 0;
  virtual TSize OuterSize() const = 0;
  // The whole window, painted before returning.
  virtual void RepaintNow() = 0;
  virtual void Close() = 0;
  // The task bar's text and every box's caption.
  virtual void SetApplicationTitle(const std::string& title) = 0;
  // Moves and the release reach the window while the pointer is outside it.
  virtual void CaptureMouse() = 0;
  virtual void ReleaseMouse() = 0;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The keys and mouse buttons held at a mouse event.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1;
inline constexpr TShiftState ssAlt = 2;
inline constexpr TShiftState ssCtrl = 4;
inline constexpr TShiftState ssLeft = 8;
inline constexpr TShiftState ssRight = 16;
inline constexpr TShiftState ssMiddle = 32;

// A transparent label: its text alone is drawn, in its own font and colour.
struct TLabel {
  TControlLayout bounds;
  FontRequest Font;
  TColor FontColor;
  void Paint(Canvas& canvas) const;
};

// A failure's message as the error box shows it: "." appended unless the
// message is empty or already ends in a character at or below ".".
std::string ErrorBoxText(std::string message);

// The job a file opened from the desktop is for, by its extension in any case.
enum class FileJob { kNone, kSplit, kAssemble };
FileJob JobForFile(std::string_view path);
// The failure of a file that is for neither job; `name` as it was given.
std::string NoJobText(std::string_view name);
// The failure of a job for a file given or dropped, where several may be, as the command
// line says it: the file it concerns (`path` unless another), then why.
std::string GivenFileFailureText(const FileError& failure, const std::string& path);

// "Completed!", then after a blank line the job's findings, one a line, the rest counted.
inline constexpr std::size_t kShownFindings = 5;
std::string CompletedText(const std::vector<std::string>& findings);
// A box's text in a run over several files: the file it is about, as the error box names
// it, then the text; `file` is empty where the run has a single file.
std::string AboutFile(const std::string& file, const std::string& text);

class TForm1 {
 public:
  // The window, bar, dialogs and boxes belong to the shell and outlive the form.
  TForm1(FormWindow* window, ProgressBar* progress_bar, FileChooser* open_dlg, FileChooser* open2,
         MessageBoxes* boxes);

  const TControlLayout Button1 = layout::kButton1;
  const TControlLayout Button2 = layout::kButton2;
  const TControlLayout Button3 = layout::kButton3;
  TGradient Gradient1;
  FileChooser* OpenDLG;
  ProgressBar* ProgressBar1;
  FileChooser* Open2;
  const TLabel Label1;
  const TLabel Label2;
  std::int32_t DragX = 0;
  std::int32_t DragY = 0;
  bool Dragging = false;

  // The window never changes it.
  const std::string& Caption() const { return caption_; }

  // Runs once the shell's controls exist.
  void FormCreate();
  // One paint request: the form's look, then its graphic controls over it.
  void Paint(Surface& surface);
  void FormPaint();
  void PaintCaptionBar();
  // Draws nothing; the answer 1 tells the system the background is done.
  long WMEraseBkgnd();

  // A press on the form's own window: on a control's place it goes to that
  // control (none of which drags), anywhere else to FormMouseDown.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void FormMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void FormMouseMove(TShiftState shift, int x, int y);
  void FormMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // Another window took the mouse: the release will never arrive, so the drag ends here.
  void MouseCaptureLost() { Dragging = false; }
  // The control whose place holds client point (x, y), or nullptr for the surface.
  const TControlLayout* ControlAt(int x, int y) const;

  void Button1Click();
  void Button2Click();
  void Button3Click();

  // Files opened from the desktop (the command line, a drop), one after another, each as if
  // picked in its job's dialog; a failure ends in the error box, naming the file and why, and
  // the next file goes on. Of several files, every box names the one it is about.
  void OpenFiles(const std::vector<std::string>& paths);
  void OpenFile(const std::string& path);

  // Where every failure escaping an event handler ends: the error box, and the window goes on.
  void HandleException(const std::exception& failure);
  // Calls an event handler the way the toolkit does: no failure gets past it.
  void Run(void (TForm1::*handler)());

  const ProgressSink& progress_sink() const { return progress_sink_; }
  const MessageSink& message_sink() const { return message_sink_; }
  Canvas& canvas() { return canvas_; }

 private:
  void LoadGradient();
  void SetProgress(int percent);
  void SplitFile(const std::string& path);
  void AssembleList(const std::string& path);
  // Runs a job that returns its findings; its "Completed!" box waits for them, and the
  // bar's reset after the box waits for the box.
  void RunJob(const std::function<std::vector<std::string>()>& job);

  struct JobEnd {
    bool completed = false;
    std::optional<int> reset;
  };

  FormWindow* window_;
  MessageBoxes* boxes_;
  std::string caption_{kProgramTitle};
  ProgressSink progress_sink_;
  MessageSink message_sink_;
  Canvas canvas_;
  std::optional<JobEnd> job_end_;  // while a job runs
  std::string box_file_;           // the file the boxes name, in a run over several
};

// The single main window while the program runs.
extern TForm1* Form1;

}  // namespace vexmora::ui
