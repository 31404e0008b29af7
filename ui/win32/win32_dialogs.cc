#include "ui/win32/win32_dialogs.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "conversion/base/utf.h"
#include "ui/win32/win32_text.h"

namespace vexmora::ui::win32 {

namespace {

// The longest path the system's wide calls take, and its terminator.
constexpr std::size_t kPathBuffer = 32768;

}  // namespace

std::optional<std::string> Win32FileChooser::Execute() {
  // name NUL pattern NUL NUL
  std::wstring filter = Wide(filter_name_);
  // These NULs are part of the string; c_str() adds the last one, which ends the list.
  filter.push_back(L'\0');
  filter += Wide(filter_pattern_);
  filter.push_back(L'\0');
  const std::wstring default_ext = Wide(default_ext_);

  std::vector<wchar_t> file(kPathBuffer, L'\0');
  const std::wstring last = Wide(last_path_);
  // Copies at most 32767 characters, so a NUL always remains at the end.
  std::copy_n(last.begin(), std::min(last.size(), kPathBuffer - 1), file.begin());

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner_->window;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrDefExt = default_ext.empty() ? nullptr : default_ext.c_str();
  dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
  // Cancelling and failing both end here, with last_path_ left as it was.
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;

  // The buffer keeps its full size, so the path is cut at its first NUL.
  const std::u16string chosen(file.begin(), std::find(file.begin(), file.end(), L'\0'));
  last_path_ = Utf16ToUtf8(chosen);
  return last_path_;
}

void Win32MessageBoxes::ShowMessage(const std::string& text) { Show(text, MB_OK); }

void Win32MessageBoxes::ShowWarning(const std::string& text) { Show(text, MB_OK | MB_ICONWARNING); }

void Win32MessageBoxes::ShowError(const std::string& text) { Show(text, MB_OK | MB_ICONSTOP); }

void Win32MessageBoxes::Show(const std::string& text, UINT type) {
  MessageBoxW(owner_->window, Wide(text).c_str(), Wide(owner_->title).c_str(), type);
}

}  // namespace vexmora::ui::win32
