#include "ui/unit1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>

#include "conversion/assemble.h"
#include "conversion/split.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vexmora::ui {

TForm1* Form1 = nullptr;

namespace {

QFont WindowFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  return font;
}

std::string PathOf(const QString& file_name) { return QFile::encodeName(file_name).toStdString(); }

QPushButton* MakeButton(QWidget* parent, const char* text, QRect bounds) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setGeometry(bounds);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// Sized to its text, like the original's auto-sized labels.
QLabel* MakeLabel(QWidget* parent, const char* text, QPoint corner) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setFont(WindowFont());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  label->setAutoFillBackground(false);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setFocusPolicy(Qt::NoFocus);
  label->adjustSize();
  label->move(corner);
  return label;
}

TShiftState ShiftOf(const QMouseEvent& event) { return {event.buttons(), event.modifiers()}; }

}  // namespace

void TSegmentedProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Canvas canvas(&painter);
  const int w = width();
  const int h = height();
  canvas.SetBrushColor(clBtnFace);
  canvas.FillRect(0, 0, w, h);
  // Thin sunken edge.
  canvas.SetPenColor(clBtnShadow);
  canvas.MoveTo(0, h - 1);
  canvas.LineTo(0, 0);
  canvas.LineTo(w, 0);
  canvas.SetPenColor(clBtnHighlight);
  canvas.MoveTo(1, h - 1);
  canvas.LineTo(w, h - 1);
  canvas.MoveTo(w - 1, 1);
  canvas.LineTo(w - 1, h - 1);

  const QRect inner(2, 2, std::max(0, w - 4), std::max(0, h - 4));
  const int range = maximum() - minimum();
  if (range <= 0 || inner.isEmpty()) return;
  const int filled = static_cast<int>(static_cast<long long>(inner.width()) * (value() - minimum()) / range);
  const int block = std::max(1, inner.height() * 2 / 3);
  constexpr int kGap = 2;
  canvas.SetBrushColor(clHighlight);
  const int end = inner.left() + filled;
  for (int x = inner.left(); x < end; x += block + kGap) {
    canvas.FillRect(x, inner.top(), std::min(x + block, inner.left() + inner.width()),
                    inner.top() + inner.height());
  }
}

TForm1::TForm1(std::unique_ptr<FileChooser> open_dlg, std::unique_ptr<FileChooser> open2,
               std::unique_ptr<MessageBoxes> boxes)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      OpenDLG(std::move(open_dlg)),
      Open2(std::move(open2)),
      boxes_(std::move(boxes)) {
  if (!OpenDLG) {
    OpenDLG = std::make_unique<QtFileChooser>(QStringLiteral("Flash Files (*.SHX)"), QString(), this);
  }
  if (!Open2) {
    Open2 = std::make_unique<QtFileChooser>(QStringLiteral("List of binary files (*.LST)"),
                                            QStringLiteral("lst"), this);
  }
  if (!boxes_) boxes_ = std::make_unique<QtMessageBoxes>();
  progress_sink_ = [this](int percent) { SetProgress(percent); };
  message_sink_ = [this](const std::string& text) { boxes_->ShowMessage(QString::fromLocal8Bit(text)); };

  setWindowTitle(QString::fromLatin1(kProgramTitle));
  move(261, 151);
  resize(499, 361);
  setFont(WindowFont());
  // The surface is painted whole on every paint; nothing may erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
  CreateControls();
  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls() {
  Button1 = MakeButton(this, "Close", QRect(400, 312, 75, 25));
  Button2 = MakeButton(this, "Extract BIN files from SHX", QRect(24, 48, 145, 25));
  Button3 = MakeButton(this, "Create SHX file from BINs", QRect(24, 96, 145, 25));

  Gradient1 = new TGradient(this);
  Gradient1->SetLoading(true);
  Gradient1->SetLeft(376);
  Gradient1->SetTop(40);
  Gradient1->SetWidth(121);
  Gradient1->SetHeight(320);
  Gradient1->Colors().SetClStart(0x00463720);
  Gradient1->Colors().SetClEnd(clBlack);
  Gradient1->SetKind(gkVertical);
  Gradient1->SetLoading(false);

  ProgressBar1 = new TSegmentedProgressBar(this);
  ProgressBar1->setGeometry(24, 312, 321, 25);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  // It paints every pixel itself, so its repaints during a job leave the window alone.
  ProgressBar1->setAttribute(Qt::WA_OpaquePaintEvent);

  Label1 = MakeLabel(this, "Warning! Currently program doesn't make any changes in SHX header!", QPoint(24, 136));
  Label2 = MakeLabel(this, "Progress:", QPoint(24, 292));

  // Painted controls lie under the child windows: strip, then labels, then the rest.
  Label2->lower();
  Label1->lower();
  Gradient1->lower();

  connect(Button1, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button1Click); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button2Click); });
  connect(Button3, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button3Click); });
}

void TForm1::FormCreate() { QGuiApplication::setApplicationDisplayName(windowTitle()); }

void TForm1::FormMouseDown(Qt::MouseButton button, TShiftState, int x, int y) {
  if (button != Qt::LeftButton) return;
  DragX = x;
  DragY = y;
  Dragging = true;
}

void TForm1::FormMouseMove(TShiftState shift, int x, int y) {
  if (!Dragging || !(shift.buttons & Qt::LeftButton)) return;
  move(this->x() + x - DragX, this->y());
  move(this->x(), this->y() + y - DragY);
}

void TForm1::FormMouseUp(Qt::MouseButton, TShiftState, int, int) { Dragging = false; }

void TForm1::Button1Click() { close(); }

void TForm1::Button2Click() {
  const std::optional<QString> chosen = OpenDLG->Execute();
  if (!chosen) return;
  repaint();
  ExtractBinFiles(PathOf(*chosen), progress_sink_, message_sink_);
}

void TForm1::Button3Click() {
  const std::optional<QString> chosen = Open2->Execute();
  if (!chosen) return;
  repaint();
  CreateShxFile(PathOf(*chosen), progress_sink_, message_sink_);
}

void TForm1::HandleException(const std::exception& failure) {
  boxes_->ShowError(QString::fromLocal8Bit(ErrorBoxText(failure.what())));
}

// No exception may cross Qt's event loop, so the click's failure stops here.
void TForm1::Guarded(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& failure) {
    HandleException(failure);
  }
}

void TForm1::SetProgress(int percent) {
  ProgressBar1->setValue(std::clamp(percent, 0, 100));
  // The job keeps the event loop busy, so the bar must paint now.
  ProgressBar1->repaint();
}

void TForm1::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  canvas_.SetPainter(&painter);
  FormPaint();
  canvas_.SetPainter(nullptr);
}

void TForm1::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // A press that a control ignored arrives here too; it starts no drag.
  if (childAt(point) != nullptr) return;
  FormMouseDown(event->button(), ShiftOf(*event), point.x(), point.y());
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  FormMouseMove(ShiftOf(*event), point.x(), point.y());
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  FormMouseUp(event->button(), ShiftOf(*event), point.x(), point.y());
}

bool TForm1::nativeEvent(const QByteArray& event_type, void* message, qintptr* result) {
#ifdef Q_OS_WIN
  if (event_type == "windows_generic_MSG" && static_cast<MSG*>(message)->message == WM_ERASEBKGND) {
    *result = WMEraseBkgnd();
    return true;
  }
#endif
  return QWidget::nativeEvent(event_type, message, result);
}

void PrepareApplication(QApplication& app) {
  // The file dialogs keep the desktop's font; only the window has its own.
  SetDesktopFont(app.font());
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Times New Roman Cyr"), QStringLiteral("Liberation Serif"));
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
    app.setStyle(style);
    app.setPalette(style->standardPalette());
  }
  app.setFont(WindowFont());
}

namespace {

constexpr const char* kNoDisplay = "vexmora: no display: run it on a desktop, or use vexmora-cli\n";

// What Qt says while it starts, held back: should it find no display, it ends
// the process with an abort, and the user is told so in one line instead.
QtMessageHandler previous_handler = nullptr;
std::vector<std::pair<QtMsgType, QString>>* held_messages = nullptr;

void HoldWhileStarting(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    std::_Exit(1);
  }
  held_messages->emplace_back(type, text);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  std::vector<std::pair<QtMsgType, QString>> held;
  held_messages = &held;
  previous_handler = qInstallMessageHandler(HoldWhileStarting);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous_handler);
  for (const auto& [type, text] : held) qt_message_output(type, QMessageLogContext(), text);
  PrepareApplication(app);
  TForm1 form;
  Form1 = &form;
  form.show();
  app.exec();
  return 0;
}

}  // namespace vexmora::ui
