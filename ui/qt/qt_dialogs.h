// The Qt forms of the window's file choosers and message boxes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include "ui/core/unit1.h"

namespace vexmora::ui::qt {

// The desktop's own font, for the file dialogs; the application's is the window's.
void SetDesktopFont(const QFont& font);
const QFont& DesktopFont();

// One file, existing or not; offers the path it returned last.
class QtFileChooser : public FileChooser {
 public:
  QtFileChooser(const char* filter_name, const char* default_suffix, QWidget* parent);

  std::optional<std::string> Execute() override;
  void Remember(const std::string& path) override;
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
// The simple box with the warning icon.
std::unique_ptr<QMessageBox> MakeWarningBox(const QString& text);
std::unique_ptr<QMessageBox> MakeErrorBox(const QString& text);

class QtMessageBoxes : public MessageBoxes {
 public:
  void ShowMessage(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  void ShowError(const std::string& text) override;
};

}  // namespace vexmora::ui::qt
