// The file choosers and message boxes the window asks through, so tests can
// answer them without a modal loop.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace vexmora::ui {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The chosen file's full path, or nothing when the user cancelled.
  virtual std::optional<QString> Execute() = 0;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Returns when the user has closed the box.
  virtual void ShowMessage(const QString& text) = 0;
  virtual void ShowError(const QString& text) = 0;
};

// The desktop's own font, for the file dialogs; the application's is the window's.
void SetDesktopFont(const QFont& font);
const QFont& DesktopFont();

// A failure's message as the error box shows it: "." appended unless the
// message is empty or already ends in a character at or below ".".
std::string ErrorBoxText(std::string message);

// One file, existing or not; offers the path it returned last.
class QtFileChooser : public FileChooser {
 public:
  QtFileChooser(QString filter, QString default_suffix, QWidget* parent)
      : filter_(std::move(filter)), default_suffix_(std::move(default_suffix)), parent_(parent) {}

  std::optional<QString> Execute() override;
  std::unique_ptr<QFileDialog> MakeDialog() const;
  const QString& last_path() const { return last_path_; }

 private:
  QString filter_;
  QString default_suffix_;
  QWidget* parent_;
  QString last_path_;
};

// Both boxes carry the application title and are modal to the whole program.
std::unique_ptr<QMessageBox> MakeSimpleMessageBox(const QString& text);
std::unique_ptr<QMessageBox> MakeErrorBox(const QString& text);

class QtMessageBoxes : public MessageBoxes {
 public:
  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text) override;
};

}  // namespace vexmora::ui
