#include "ui/core/unit1.h"

#include <algorithm>

#include "conversion/assemble.h"
#include "conversion/split.h"
#include "ui/core/window_paint.h"

namespace vexmora::ui {

TForm1* Form1 = nullptr;

FontRequest WindowFont() { return {"MS Sans Serif", -11, false, false}; }

std::string ErrorBoxText(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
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
  message_sink_ = [this](const std::string& text) { boxes_->ShowMessage(text); };
  LoadGradient();
}

// The strip's stored properties in their stored order, as the window's layout loads them.
void TForm1::LoadGradient() {
  Gradient1.SetLoading(true);
  Gradient1.SetLeft(layout::kGradient1.left);
  Gradient1.SetTop(layout::kGradient1.top);
  Gradient1.SetWidth(layout::kGradient1.width);
  Gradient1.SetHeight(layout::kGradient1.height);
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

void TForm1::PaintCaptionBar() { ui::PaintCaptionBar(canvas_, window_->ClientSize().width, caption_); }

long TForm1::WMEraseBkgnd() { return 1; }

const TControlLayout* TForm1::ControlAt(int x, int y) const {
  const TControlLayout* const controls[] = {&Button1,           &Button2,      &Button3,
                                            &layout::kProgressBar1, &Label1.bounds, &Label2.bounds};
  for (const TControlLayout* control : controls) {
    if (control->Bounds().Contains(x, y)) return control;
  }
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
  if (!chosen) return;
  window_->RepaintNow();
  ExtractBinFiles(*chosen, progress_sink_, message_sink_);
}

void TForm1::Button3Click() {
  const std::optional<std::string> chosen = Open2->Execute();
  if (!chosen) return;
  window_->RepaintNow();
  CreateShxFile(*chosen, progress_sink_, message_sink_);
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
  ProgressBar1->SetPosition(std::clamp(percent, layout::kProgressMin, layout::kProgressMax));
}

}  // namespace vexmora::ui
