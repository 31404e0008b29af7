// The main window in Qt: the form's widgets and events, handed to the window's core.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "ui/core/unit1.h"

namespace vexmora::ui::qt {

// The classic segmented bar, painted by the core: the unthemed styles here paint a solid one.
class TSegmentedProgressBar : public QProgressBar, public ProgressBar {
 public:
  using QProgressBar::QProgressBar;

  int Position() const override { return value(); }
  void SetPosition(int position) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class FormWidget : public QWidget, public FormWindow {
 public:
  // Real dialogs and boxes for any that are not given.
  explicit FormWidget(std::unique_ptr<FileChooser> open_dlg = nullptr, std::unique_ptr<FileChooser> open2 = nullptr,
                      std::unique_ptr<MessageBoxes> boxes = nullptr);
  ~FormWidget() override;

  TForm1& form() { return *form_; }
  // The files' jobs once the event loop runs, as if each were picked in turn: a drop or
  // the program's start is over before any of them begins.
  void OpenSoon(std::vector<std::string> paths);

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  TSegmentedProgressBar* ProgressBar1;

  // FormWindow
  bool Showing() const override { return isVisible(); }
  void RepaintNow(const TRect& area) override;
  TPoint Position() const override { return {x(), y()}; }
  void SetLeft(int left) override { move(left, y()); }
  void SetTop(int top) override { move(x(), top); }
  TSize ClientSize() const override { return {width(), height()}; }
  TSize OuterSize() const override { return {frameGeometry().width(), frameGeometry().height()}; }
  void RepaintNow() override { repaint(); }
  void Close() override { close(); }
  void SetApplicationTitle(const std::string& title) override;
  // Qt grabs the mouse for a widget while a button pressed on it is held.
  void CaptureMouse() override {}
  void ReleaseMouse() override {}

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Local files only; what else a drag carries is left to others.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QPushButton* MakeButton(const TControlLayout& layout, void (TForm1::*click)());

  std::unique_ptr<FileChooser> open_dlg_;
  std::unique_ptr<FileChooser> open2_;
  std::unique_ptr<MessageBoxes> boxes_;
  std::unique_ptr<TForm1> form_;
};

// Style, palette, font substitutions and icon, so the look is the same on every machine.
void PrepareApplication(QApplication& app);
// Shows the window and opens the files the command line names (argv without Qt's own options).
void StartProgram(FormWidget& window, int argc, char** argv);
// Creates the window, starts it and runs the event loop until it is closed.
int RunProgram(int argc, char** argv);

}  // namespace vexmora::ui::qt
