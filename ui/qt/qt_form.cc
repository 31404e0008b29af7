/*
 * Hosts the window in Qt: FormWidget owns the choosers, the message boxes and the TForm1 core, and
 * hands that core its paint, mouse and button events. Painting reaches the core as a QtSurface
 * around a QPainter. Paths from a drop or the command line meet in OpenSoon, which leaves them to
 * the event loop. RunProgram fixes the start order: display check, QApplication, look, window,
 * then the loop.
 */
#include "ui/qt/qt_form.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>

#include "ui/core/canvas.h"
#include "ui/core/segmented_bar.h"
#include "ui/qt/qt_dialogs.h"
#include "ui/qt/qt_surface.h"

namespace vexmora::ui::qt {

namespace {

// Qt's buttons() is the state after the event: a left press includes ssLeft, while releasing the
// left button with Shift held gives ssShift alone.
TShiftState ShiftOf(const QMouseEvent& event) {
  TShiftState shift = 0;
  if (event.buttons() & Qt::LeftButton) shift |= ssLeft;
  if (event.buttons() & Qt::RightButton) shift |= ssRight;
  if (event.buttons() & Qt::MiddleButton) shift |= ssMiddle;
  if (event.modifiers() & Qt::ShiftModifier) shift |= ssShift;
  if (event.modifiers() & Qt::ControlModifier) shift |= ssCtrl;
  if (event.modifiers() & Qt::AltModifier) shift |= ssAlt;
  return shift;
}

// Buttons other than left and right, side buttons included, count as the middle one.
TMouseButton ButtonOf(Qt::MouseButton button) {
  if (button == Qt::LeftButton) return mbLeft;
  if (button == Qt::RightButton) return mbRight;
  return mbMiddle;
}

// The dragged local files in their order, as paths the file layer takes.
std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  for (const QUrl& url : data->urls()) {
    // Other URLs are skipped, so a mixed drag still yields its local files.
    if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return paths;
}

// QRect takes a size, not a far corner: left 10 and right 110 give a width of 100.
QRect ToQRect(const TRect& rect) { return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top); }

}  // namespace

void TSegmentedProgressBar::SetPosition(int position) {
  // QProgressBar ignores a value outside its range, so such a position repaints the bar unchanged.
  setValue(position);
  // The job keeps the event loop busy, so the bar must paint now.
  repaint();
}

void TSegmentedProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QtSurface surface(&painter);
  Canvas canvas(&surface);
  PaintSegmentedBar(canvas, {width(), height()}, minimum(), maximum(), value());
}

FormWidget::FormWidget(std::unique_ptr<FileChooser> open_dlg, std::unique_ptr<FileChooser> open2,
                       std::unique_ptr<MessageBoxes> boxes)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      open_dlg_(std::move(open_dlg)),
      open2_(std::move(open2)),
      boxes_(std::move(boxes)) {
  if (!open_dlg_) open_dlg_ = std::make_unique<QtFileChooser>(layout::kOpenDlgFilterName, nullptr, this);
  if (!open2_) open2_ = std::make_unique<QtFileChooser>(layout::kOpen2FilterName, layout::kOpen2DefaultExt, this);
  if (!boxes_) boxes_ = std::make_unique<QtMessageBoxes>();

  ProgressBar1 = new TSegmentedProgressBar(this);
  // The core borrows these raw pointers. form_ is declared after the choosers and boxes, so it is
  // destroyed before them; the bar, a child widget, goes later still, in QWidget's destructor.
  form_ = std::make_unique<TForm1>(this, ProgressBar1, open_dlg_.get(), open2_.get(), boxes_.get());

  setWindowTitle(QString::fromStdString(form_->Caption()));
  move(layout::kFormPosition.x, layout::kFormPosition.y);
  resize(layout::kFormSize.width, layout::kFormSize.height);
  setFont(ToQFont(WindowFont()));
  // The surface is painted whole on every paint; nothing may erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
  setAcceptDrops(true);

  Button1 = MakeButton(form_->Button1, &TForm1::Button1Click);
  Button2 = MakeButton(form_->Button2, &TForm1::Button2Click);
  Button3 = MakeButton(form_->Button3, &TForm1::Button3Click);
  ProgressBar1->setGeometry(ToQRect(layout::kProgressBar1.Bounds()));
  ProgressBar1->setRange(layout::kProgressMin, layout::kProgressMax);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  // It paints every pixel itself, so its repaints during a job leave the window alone.
  ProgressBar1->setAttribute(Qt::WA_OpaquePaintEvent);

  // Comes last, when the buttons, the bar and the geometry are in place; the window is not shown
  // yet.
  form_->FormCreate();
}

FormWidget::~FormWidget() = default;

// The new button belongs to this widget as its child. The lambda keeps the member pointer by value
// and looks up form_ only when clicked, so each click goes through TForm1::Run.
QPushButton* FormWidget::MakeButton(const TControlLayout& layout, void (TForm1::*click)()) {
  auto* button = new QPushButton(QString::fromLatin1(layout.text), this);
  button->setGeometry(ToQRect(layout.Bounds()));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoDefault(false);
  button->setDefault(false);
  connect(button, &QPushButton::clicked, this, [this, click] { form_->Run(click); });
  return button;
}

void FormWidget::OpenSoon(std::vector<std::string> paths) {
  if (paths.empty()) return;
  // The lambda owns the paths, since the caller's vector is gone by the time it runs. With this as
  // the context object, Qt drops the call if the window is destroyed first.
  QTimer::singleShot(0, this, [this, paths = std::move(paths)] { form_->OpenFiles(paths); });
}

void FormWidget::RepaintNow(const TRect& area) {
  repaint(ToQRect(area));
}

void FormWidget::SetApplicationTitle(const std::string& title) {
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

void FormWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QtSurface surface(&painter);
  form_->Paint(surface);
}

void FormWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  form_->MouseDown(ButtonOf(event->button()), ShiftOf(*event), point.x(), point.y());
}

void FormWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  form_->FormMouseMove(ShiftOf(*event), point.x(), point.y());
}

void FormWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  form_->FormMouseUp(ButtonOf(event->button()), ShiftOf(*event), point.x(), point.y());
}

void FormWidget::dragEnterEvent(QDragEnterEvent* event) {
  // Without this acceptance Qt sends no drop event, so a drag holding no local file never reaches
  // dropEvent.
  if (!LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void FormWidget::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths = LocalFiles(event->mimeData());
  if (paths.empty()) return;
  // Accepted before the jobs are queued, so the drag's source need not wait for them.
  event->acceptProposedAction();
  OpenSoon(std::move(paths));
}

void PrepareApplication(QApplication& app) {
  // The file dialogs keep the desktop's font; only the window has its own.
  SetDesktopFont(app.font());
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Times New Roman Cyr"), QStringLiteral("Liberation Serif"));
  // create() returns null when the style is not available; the application then keeps its own
  // style and palette.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
    app.setStyle(style);
    QPalette palette = style->standardPalette();
    // The classic scheme's 3D colours, which Qt's style derives otherwise.
    const std::pair<QPalette::ColorRole, int> roles[] = {
        {QPalette::Button, 15}, {QPalette::Window, 15}, {QPalette::Light, 20},
        {QPalette::Midlight, 22}, {QPalette::Mid, 16}, {QPalette::Dark, 16},
        {QPalette::Shadow, 21}, {QPalette::Highlight, 13}, {QPalette::HighlightedText, 14},
    };
    // setColor without a group sets the active, inactive and disabled colours alike; roles not
    // listed keep the style's standard ones.
    for (const auto& [role, index] : roles) palette.setColor(role, ToQColor(ClassicSystemColor(index)));
    app.setPalette(palette);
  }
  // Must follow SetDesktopFont above, or the file dialogs would be given the window's font.
  app.setFont(ToQFont(WindowFont()));
  app.setWindowIcon(QIcon(QStringLiteral(":/vexmora/vexmora.ico")));
}

namespace {

constexpr const char* kNoDisplay = "vexmora: no display: run it on a desktop, or use vexmora-cli\n";

// What Qt says while it starts, held back: should it find no display, it ends
// the process with an abort, and the user is told so in one line instead.
std::vector<std::pair<QtMsgType, QString>>* held_messages = nullptr;

void HoldWhileStarting(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    // Leaves before Qt can abort, skipping destructors and exit handlers; the messages held so far
    // are dropped.
    std::_Exit(1);
  }
  held_messages->emplace_back(type, text);
}

}  // namespace

// Skips the program's name: with argc 3 the paths are argv[1] and argv[2]. With argc 0, min()
// makes both ends argv, an empty range.
void StartProgram(FormWidget& window, int argc, char** argv) {
  window.show();
  // The bytes as given: they are the file's path on this system.
  window.OpenSoon(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

int RunProgram(int argc, char** argv) {
  // Checked before QApplication exists, as its constructor would end the process. A set
  // QT_QPA_PLATFORM passes, since it may name a platform that needs no display.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  std::vector<std::pair<QtMsgType, QString>> held;
  // Set before the handler is installed, because the handler writes through this pointer.
  held_messages = &held;
  const QtMessageHandler previous_handler = qInstallMessageHandler(HoldWhileStarting);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous_handler);
  // Replayed once the previous handler is back, so the messages go where they normally would,
  // though without their source context.
  for (const auto& [type, text] : held) qt_message_output(type, QMessageLogContext(), text);
  PrepareApplication(app);
  // Declared after app, so it is destroyed first; widgets need a living QApplication.
  FormWidget window;
  Form1 = &window.form();
  StartProgram(window, argc, argv);
  app.exec();
  // Cleared while the window still exists, so Form1 never points to a destroyed form.
  Form1 = nullptr;
  return 0;
}

}  // namespace vexmora::ui::qt
