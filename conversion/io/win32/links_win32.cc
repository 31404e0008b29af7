// Symbolic links on Windows: followed only where the user running the job or the system
// made them, or their owner cannot be read.
#include <string>
#include <vector>

#include "conversion/base/utf.h"
#include "conversion/io/folders.h"
#include "conversion/io/paths.h"
#include "conversion/io/win32/win32_calls.h"

namespace vexmora {
namespace native {
namespace {

// Whether the open file is owned by the user running the job, or by the system or the
// administrators (Windows' root); true where that cannot be told.
bool OwnedByUsOrTheSystem(HANDLE handle) {
  DWORD needed = 0;
  ::GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return true;
  std::vector<unsigned char> descriptor(needed);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed) ||
      !::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr) {
    return true;
  }
  if (::IsWellKnownSid(owner, WinLocalSystemSid) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) {
    return true;
  }
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool known = size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  return !known || ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

}  // namespace

void CheckLinkOwner(const std::wstring& name, const std::string& path, const std::string& known) {
  const HANDLE link = ::CreateFileW(name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr);
  if (link == INVALID_HANDLE_VALUE) return;
  FILE_ATTRIBUTE_TAG_INFO tag;
  const bool foreign = ::GetFileInformationByHandleEx(link, FileAttributeTagInfo, &tag, sizeof tag) &&
                       (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                       tag.ReparseTag == IO_REPARSE_TAG_SYMLINK && !OwnedByUsOrTheSystem(link);
  ::CloseHandle(link);
  if (foreign) throw FileError("'" + path.substr(NameStart(path)) + "' is a link of another user", known);
}

}  // namespace native

void CheckLinksIn(const std::string& folder, const std::function<bool(std::string_view)>& is_output) {
  std::string name = folder.empty() ? std::string(".") : folder;
  // "folder\" would name what the link leads to; a root (C:\) is never a link.
  while (name.size() > 1 && IsSeparator(name.back()) && name[name.size() - 2] != ':') name.pop_back();
  std::wstring pattern;
  try {
    pattern = native::SystemPath(name);
  } catch (const FileError&) {
    return;  // each output fails as it comes
  }
  native::CheckLinkOwner(pattern, name, folder);
  pattern += L"\\*";
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  try {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
          found.dwReserved0 != IO_REPARSE_TAG_SYMLINK) {
        continue;
      }
      const std::string entry =
          Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(found.cFileName)));
      if (!is_output(entry)) continue;
      const std::string path = JoinPath(name, entry);
      native::CheckLinkOwner(native::SystemPath(path), path, path);
    } while (::FindNextFileW(search, &found));
  } catch (...) {
    ::FindClose(search);
    throw;
  }
  ::FindClose(search);
}

}  // namespace vexmora
