#include "ui/core/unit1.h"

#include <algorithm>
#include <stdexcept>

#include "conversion/io/paths.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/failure_text.h"
#include "conversion/jobs/split.h"
#include "ui/core/window_paint.h"

namespace vexmora::ui {

TForm1* Form1 = nullptr;

FontRequest WindowFont() { return {"MS Sans Serif", -11, false, false}; }

// The comparison is by byte value: ")" (0x29) is below "." (0x2E), so the text from NoJobText
// stays as it is, while a letter gets the full stop. The unsigned cast places UTF-8 bytes from
// 0x80 up above "." as well.
std::string ErrorBoxText(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

namespace {

// Without letter case, ASCII's: the extensions are ASCII.
bool HasExtension(std::string_view name, std::string_view ext) {
  // Keeps the subtraction below from wrapping on a short name. `ext` must be lower case, as only
  // the name's letters are folded.
  if (name.size() < ext.size()) return false;
  const std::string_view tail = name.substr(name.size() - ext.size());
  return std::equal(tail.begin(), tail.end(), ext.begin(), [](char got, char want) {
    return (got >= 'A' && got <= 'Z' ? static_cast<char>(got - 'A' + 'a') : got) == want;
  });
}

}  // namespace

FileJob JobForFile(std::string_view path) {
  const std::string_view name = path.substr(NameStart(path));
  if (HasExtension(name, ".shx")) return FileJob::kSplit;
  if (HasExtension(name, ".lst")) return FileJob::kAssemble;
  return FileJob::kNone;
}

std::string NoJobText(std::string_view name) {
  std::string text = "'";
  text.append(name).append("' is neither a flash file (.shx) nor a list file (.lst)");
  return text;
}

std::string GivenFileFailureText(const FileError& failure, const std::string& path) {
  const std::string& about = failure.path().empty() ? path : failure.path();
  const bool flash_file = about == path && JobForFile(path) == FileJob::kSplit;
  return about + ": " + FailureReason(failure, about, flash_file ? kShortFlashFile : std::string_view());
}

std::string CompletedText(const std::vector<std::string>& findings) {
  std::string text = kCompleted;
  if (findings.empty()) return text;
  text += '\n';
  const std::size_t shown = std::min(findings.size(), kShownFindings);
  for (std::size_t i = 0; i < shown; ++i) text += "\n" + findings[i];
  if (findings.size() > shown) text += "\nand " + std::to_string(findings.size() - shown) + " more";
  return text;
}

std::string AboutFile(const std::string& file, const std::string& text) {
  return file.empty() ? text : file + ": " + text;
}

void TLabel::Paint(Canvas& canvas) const {
  canvas.SetBrushStyle(BrushStyle::kClear);
  canvas.SetFont(Font);
  canvas.SetFontColor(FontColor);
  canvas.TextOut(0, 0, bounds.text);
}

TForm1::TForm1(FormWindow* window, ProgressBar* progress_bar, FileChooser* open_dlg, FileChooser* open2,
               MessageBoxes* boxes)
    : Gradient1(window),
      OpenDLG(open_dlg),
      ProgressBar1(progress_bar),
      Open2(open2),
      Label1{layout::kLabel1, WindowFont(), layout::kLabelColor},
      Label2{layout::kLabel2, WindowFont(), layout::kLabelColor},
      window_(window),
      boxes_(boxes) {
  progress_sink_ = [this](int percent) { SetProgress(percent); };
  message_sink_ = [this](const std::string& text) {
    if (job_end_ && text == kCompleted) {
      job_end_->completed = true;
      return;
    }
    boxes_->ShowMessage(AboutFile(box_file_, text));
  };
  LoadGradient();
}

// The strip's stored properties in their stored order, as the window's layout loads them.
void TForm1::LoadGradient() {
  // Loading keeps the bounds setters from rebuilding, so the start colour's rebuild below is the
  // one that picks up the 121 by 320 size.
  Gradient1.SetLoading(true);
  Gradient1.SetLeft(layout::kGradient1.left);
  Gradient1.SetTop(layout::kGradient1.top);
  Gradient1.SetWidth(layout::kGradient1.width);
  Gradient1.SetHeight(layout::kGradient1.height);
  // Start must come before end: SetClEnd ignores a colour equal to the start, which is black until
  // this call, so a black end set first would leave the end white.
  Gradient1.Colors().SetClStart(layout::kGradientStart);
  Gradient1.Colors().SetClEnd(layout::kGradientEnd);
  Gradient1.SetKind(gkVertical);
  Gradient1.SetLoading(false);
}

void TForm1::FormCreate() { window_->SetApplicationTitle(caption_); }

void TForm1::Paint(Surface& surface) {
  canvas_.SetSurface(&surface);
  FormPaint();
  canvas_.SetSurface(nullptr);
  // Graphic controls in the order of their creation, each on a canvas at its corner.
  const auto paint_control = [&surface](int left, int top, const auto& control) {
    Canvas canvas(&surface);
    canvas.SetOrigin({left, top});
    control.Paint(canvas);
  };
  paint_control(Gradient1.Left(), Gradient1.Top(), Gradient1);
  paint_control(Label1.bounds.left, Label1.bounds.top, Label1);
  paint_control(Label2.bounds.left, Label2.bounds.top, Label2);
}

void TForm1::FormPaint() {
  const TSize outer = window_->OuterSize();
  PaintWindowFrame(canvas_, 0, 0, outer.width - 1, outer.height - 1, kInnerHighlight, kFillColor, kInnerShadow,
                   kOuterHighlight, kOuterShadow);
  PaintCaptionBar();
}

// The ui:: is needed because the member's name hides the free function's.
void TForm1::PaintCaptionBar() { ui::PaintCaptionBar(canvas_, window_->ClientSize().width, caption_); }

long TForm1::WMEraseBkgnd() { return 1; }

const TControlLayout* TForm1::ControlAt(int x, int y) const {
  const TControlLayout* const controls[] = {&Button1,           &Button2,      &Button3,
                                            &layout::kProgressBar1, &Label1.bounds, &Label2.bounds};
  for (const TControlLayout* control : controls) {
    if (control->Bounds().Contains(x, y)) return control;
  }
  // Checked last because the strip also covers Button1's place: (410, 320) is inside both, and the
  // button must win.
  if (Gradient1.BoundsRect().Contains(x, y)) return &layout::kGradient1;
  return nullptr;
}

void TForm1::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (ControlAt(x, y) != nullptr) return;
  FormMouseDown(button, shift, x, y);
}

void TForm1::FormMouseDown(TMouseButton button, TShiftState, int x, int y) {
  if (button != mbLeft) return;
  DragX = x;
  DragY = y;
  Dragging = true;
  window_->CaptureMouse();
}

void TForm1::FormMouseMove(TShiftState shift, int x, int y) {
  if (!Dragging || !(shift & ssLeft)) return;
  // x and y are relative to the window, so their distance from the pressed point is how far it
  // must move: with DragX 10 and x 15, a left edge of 261 becomes 266.
  window_->SetLeft(window_->Position().x + x - DragX);
  window_->SetTop(window_->Position().y + y - DragY);
}

void TForm1::FormMouseUp(TMouseButton, TShiftState, int, int) {
  Dragging = false;
  window_->ReleaseMouse();
}

void TForm1::Button1Click() { window_->Close(); }

void TForm1::Button2Click() {
  const std::optional<std::string> chosen = OpenDLG->Execute();
  if (chosen) SplitFile(*chosen);
}

void TForm1::Button3Click() {
  const std::optional<std::string> chosen = Open2->Execute();
  if (chosen) AssembleList(*chosen);
}

void TForm1::OpenFiles(const std::vector<std::string>& paths) {
  // A single file's boxes read as those of a file picked in a dialog.
  const bool several = paths.size() > 1;
  for (const std::string& path : paths) {
    box_file_ = several ? path : std::string();
    try {
      OpenFile(path);
    } catch (const FileError& failure) {
      boxes_->ShowError(ErrorBoxText(GivenFileFailureText(failure, path)));
    } catch (const std::exception& failure) {
      HandleException(failure);
    }
  }
  box_file_.clear();
}

void TForm1::OpenFile(const std::string& path) {
  switch (JobForFile(path)) {
    case FileJob::kSplit:
      // Remembered before the job runs, so a file whose job fails is still passed to its dialog.
      OpenDLG->Remember(path);
      SplitFile(path);
      return;
    case FileJob::kAssemble:
      Open2->Remember(path);
      AssembleList(path);
      return;
    case FileJob::kNone:
      throw std::runtime_error(NoJobText(path));
  }
}

void TForm1::SplitFile(const std::string& path) {
  RunJob([&] { return Warnings(ExtractBinFiles(path, progress_sink_, message_sink_).summary); });
}

void TForm1::AssembleList(const std::string& path) {
  RunJob([&] { return Warnings(CreateShxFile(path, progress_sink_, message_sink_)); });
}

void TForm1::RunJob(const std::function<std::vector<std::string>()>& job) {
  window_->RepaintNow();
  job_end_ = JobEnd{};
  std::vector<std::string> findings;
  try {
    findings = job();
  } catch (...) {
    job_end_.reset();
    throw;
  }
  const JobEnd end = *job_end_;
  job_end_.reset();
  if (end.completed) {
    const std::string text = AboutFile(box_file_, CompletedText(findings));
    // Data moved or lost must not look like a clean run.
    findings.empty() ? boxes_->ShowMessage(text) : boxes_->ShowWarning(text);
  }
  if (end.reset) ProgressBar1->SetPosition(*end.reset);
}

void TForm1::HandleException(const std::exception& failure) { boxes_->ShowError(ErrorBoxText(failure.what())); }

void TForm1::Run(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& failure) {
    HandleException(failure);
  }
}

void TForm1::SetProgress(int percent) {
  const int position = std::clamp(percent, layout::kProgressMin, layout::kProgressMax);
  if (job_end_ && job_end_->completed) {
    // Each later position replaces the one before: after 100, "Completed!" and 0, the bar stays at
    // 100 until the box is closed, then goes to 0.
    job_end_->reset = position;
    return;
  }
  ProgressBar1->SetPosition(position);
}

}  // namespace vexmora::ui
