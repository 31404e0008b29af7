#include "ui/qt/qt_dialogs.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QScreen>
#include <QShowEvent>

#include "ui/qt/qt_text.h"

namespace vexmora::ui::qt {

namespace {

QFont& StoredDesktopFont() {
  static QFont font;
  return font;
}

}  // namespace

void SetDesktopFont(const QFont& font) { StoredDesktopFont() = font; }

const QFont& DesktopFont() { return StoredDesktopFont(); }

QtFileChooser::QtFileChooser(const char* filter_name, const char* default_suffix, QWidget* parent)
    // Qt takes the patterns from the name's parentheses and matches them in either case.
    : filter_(QString::fromLatin1(filter_name)),
      default_suffix_(QString::fromLatin1(default_suffix ? default_suffix : "")),
      parent_(parent) {}

std::unique_ptr<QFileDialog> QtFileChooser::MakeDialog() const {
  auto dialog = std::make_unique<QFileDialog>(parent_);
  // The window's small fixed font would cut the columns short.
  dialog->setFont(DesktopFont());
  // Size, type and date in full, however long the desktop's font makes them.
  if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  // The places beside the list, with their names whole.
  if (auto* sidebar = dialog->findChild<QWidget*>(QStringLiteral("sidebar"))) {
    sidebar->setMinimumWidth(sidebar->fontMetrics().horizontalAdvance(QStringLiteral("Computer")) + 48);
  }
  dialog->resize(dialog->fontMetrics().averageCharWidth() * 110, dialog->fontMetrics().height() * 28);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile: a typed name of a missing file is accepted, and the job reports it.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(filter_);
  dialog->setDefaultSuffix(default_suffix_);
  dialog->setSizeGripEnabled(true);
  if (!last_path_.isEmpty()) dialog->selectFile(last_path_);
  return dialog;
}

std::optional<std::string> QtFileChooser::Execute() {
  const std::unique_ptr<QFileDialog> dialog = MakeDialog();
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  last_path_ = files.front();
  return QFile::encodeName(last_path_).toStdString();
}

void QtFileChooser::Remember(const std::string& path) { last_path_ = QFile::decodeName(QByteArray::fromStdString(path)); }

namespace {

// QDialog centres a parentless box on a size it has not settled yet; this
// centres it on the screen once the text has sized it.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (event->spontaneous()) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->geometry();
    move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
};

std::unique_ptr<QMessageBox> MakeBox(QMessageBox::Icon icon, const QString& text) {
  auto box = std::make_unique<CentredMessageBox>(icon, QGuiApplication::applicationDisplayName(), text,
                                                 QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeSimpleMessageBox(const QString& text) { return MakeBox(QMessageBox::NoIcon, text); }

std::unique_ptr<QMessageBox> MakeWarningBox(const QString& text) { return MakeBox(QMessageBox::Warning, text); }

std::unique_ptr<QMessageBox> MakeErrorBox(const QString& text) { return MakeBox(QMessageBox::Critical, text); }

// Parentless, so each box centres itself on the screen rather than on the window.
void QtMessageBoxes::ShowMessage(const std::string& text) { MakeSimpleMessageBox(ShownText(text))->exec(); }

void QtMessageBoxes::ShowWarning(const std::string& text) { MakeWarningBox(ShownText(text))->exec(); }

void QtMessageBoxes::ShowError(const std::string& text) { MakeErrorBox(ShownText(text))->exec(); }

}  // namespace vexmora::ui::qt
