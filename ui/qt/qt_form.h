// The main window: layout, program start, the two commands and the drag.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "conversion/progress.h"
#include "ui/canvas.h"
#include "ui/dialogs.h"
#include "ui/gradient.h"

namespace vexmora::ui {

inline constexpr const char* kProgramTitle = "Vexmora";

// The classic segmented bar: the unthemed styles here paint a solid one.
class TSegmentedProgressBar : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The mouse buttons held and the keys pressed at a mouse event.
struct TShiftState {
  Qt::MouseButtons buttons;
  Qt::KeyboardModifiers modifiers;
};

class TForm1 : public QWidget {
 public:
  // Real dialogs and boxes for any that are not given.
  explicit TForm1(std::unique_ptr<FileChooser> open_dlg = nullptr,
                  std::unique_ptr<FileChooser> open2 = nullptr,
                  std::unique_ptr<MessageBoxes> boxes = nullptr);
  ~TForm1() override;

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  TGradient* Gradient1;
  std::unique_ptr<FileChooser> OpenDLG;
  TSegmentedProgressBar* ProgressBar1;
  std::unique_ptr<FileChooser> Open2;
  QLabel* Label1;
  QLabel* Label2;
  std::int32_t DragX = 0;
  std::int32_t DragY = 0;
  bool Dragging = false;

  void FormCreate();
  void FormPaint();
  void FormMouseDown(Qt::MouseButton button, TShiftState shift, int x, int y);
  void FormMouseMove(TShiftState shift, int x, int y);
  void FormMouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  // Draws nothing; the answer 1 tells the system the background is done.
  long WMEraseBkgnd();
  void PaintCaptionBar();

  // Where every failure escaping a command ends: the error box, and the window goes on.
  void HandleException(const std::exception& failure);

  const ProgressSink& progress_sink() const { return progress_sink_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  void CreateControls();
  void Guarded(void (TForm1::*handler)());
  void SetProgress(int percent);

  std::unique_ptr<MessageBoxes> boxes_;
  ProgressSink progress_sink_;
  MessageSink message_sink_;
  Canvas canvas_;
};

// The single main window while the program runs.
extern TForm1* Form1;

// Style, palette and font substitutions, so the look is the same on every machine.
void PrepareApplication(QApplication& app);
// Creates Form1, shows it and runs the event loop until it is closed.
int RunProgram(int argc, char** argv);

}  // namespace vexmora::ui
