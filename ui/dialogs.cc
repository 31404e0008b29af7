/*
 * Builds the modal file dialog and message boxes on demand and destroys each once it has been
 * answered. The chooser keeps the accepted path between runs, so the next dialog opens with that
 * file selected.
 */
#include "ui/dialogs.h"

#include <QGuiApplication>

namespace vexmora::ui {

// The last byte decides: "Not found" ends in 'd' (0x64), above '.' (0x2E), and gains a full stop,
// while "Stop!" ends in 0x21 and stays. The unsigned cast counts bytes from 0x80 up as above '.'
// where char is signed.
std::string ErrorBoxText(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

std::unique_ptr<QFileDialog> QtFileChooser::MakeDialog() const {
  auto dialog = std::make_unique<QFileDialog>(parent_);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile: a typed name of a missing file is accepted, and the job reports it.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(filter_);
  dialog->setDefaultSuffix(default_suffix_);
  dialog->setSizeGripEnabled(true);
  if (!last_path_.isEmpty()) dialog->selectFile(last_path_);
  return dialog;
}

std::optional<QString> QtFileChooser::Execute() {
  const std::unique_ptr<QFileDialog> dialog = MakeDialog();
  // A cancelled dialog leaves last_path_ alone, so the earlier choice is offered again.
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  last_path_ = files.front();
  return last_path_;
}

std::unique_ptr<QMessageBox> MakeSimpleMessageBox(const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                                           text, QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

std::unique_ptr<QMessageBox> MakeErrorBox(const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                                           text, QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

// Parentless, so each box centres itself on the screen rather than on the window.
void QtMessageBoxes::ShowMessage(const QString& text) { MakeSimpleMessageBox(text)->exec(); }

// Shows the text as given, adding no full stop; exec() blocks until the box is dismissed.
void QtMessageBoxes::ShowError(const QString& text) { MakeErrorBox(text)->exec(); }

}  // namespace vexmora::ui
