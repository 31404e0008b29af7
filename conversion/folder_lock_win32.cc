#include "folder_lock.h"

#include <cstdint>
#include <cwctype>
#include <string>

#include "utf.h"
#include "windows_api.h"

namespace vexmora {
namespace {

std::wstring WidePath(const std::string& path) {
  const std::u16string wide = Utf8ToUtf16Lenient(path);
  return std::wstring(wide.begin(), wide.end());
}

// The folder's full path as the file system compares names (case folded), as a short
// name: object names have a length limit that paths do not.
std::wstring MutexName(const std::string& folder) {
  const std::wstring wide = WidePath(folder.empty() ? "." : folder);
  std::wstring full(MAX_PATH, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (got >= full.size()) {
    full.resize(got);
    got = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  full.resize(got);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : full) {
    const wchar_t folded = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towupper(c));
    hash = (hash ^ static_cast<std::uint16_t>(folded)) * 1099511628211ull;
  }
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring name = L"Local\\vexmora-folder-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
  return name;
}

}  // namespace

// A named mutex: the system gives it up when its owner ends, and the next waiter gets it.
FolderLock::FolderLock(const std::string& folder, const WaitingSink& waiting) {
  const DWORD attributes = GetFileAttributesW(WidePath(folder.empty() ? "." : folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(folder).c_str());
  if (mutex == nullptr) return;
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  DWORD result = WaitForSingleObject(mutex, 0);
  if (result == WAIT_TIMEOUT) {
    if (waiting) waiting(folder);
    result = WaitForSingleObject(mutex, INFINITE);
  }
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    CloseHandle(mutex);
    handle_ = kNone;
  }
}

FolderLock::~FolderLock() {
  if (handle_ == kNone) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle_));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace vexmora
