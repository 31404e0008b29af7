// The open-file dialogs and message boxes of the window, over the system's own.
#pragma once

#include <optional>
#include <string>

#include "ui/win32/win32_api.h"
#include "ui/core/unit1.h"

namespace vexmora::ui::win32 {

// What every dialog and box is tied to: the main window as owner, the application title as caption.
struct DialogOwner {
  HWND window = nullptr;
  std::string title;
};

// One file, existing or not; the path it returned last is offered again.
class Win32FileChooser : public FileChooser {
 public:
  // default_ext is empty for none.
  Win32FileChooser(const DialogOwner* owner, std::string filter_name, std::string filter_pattern,
                   std::string default_ext)
      : owner_(owner),
        filter_name_(std::move(filter_name)),
        filter_pattern_(std::move(filter_pattern)),
        default_ext_(std::move(default_ext)) {}

  std::optional<std::string> Execute() override;
  void Remember(const std::string& path) override { last_path_ = path; }
  const std::string& last_path() const { return last_path_; }

 private:
  const DialogOwner* owner_;
  std::string filter_name_;
  std::string filter_pattern_;
  std::string default_ext_;
  std::string last_path_;
};

class Win32MessageBoxes : public MessageBoxes {
 public:
  explicit Win32MessageBoxes(const DialogOwner* owner) : owner_(owner) {}
  void ShowMessage(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  void ShowError(const std::string& text) override;

 private:
  void Show(const std::string& text, UINT type);
  const DialogOwner* owner_;
};

}  // namespace vexmora::ui::win32
