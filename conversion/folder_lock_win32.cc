/*
 * Holds a set of folders for one job through named mutexes, one per folder. The constructor turns
 * each claimed folder into a folded path, sorts and merges these, then waits for their mutexes one
 * after another; the destructor gives them back. A Windows mutex belongs to the thread that took
 * it, so the object must be destroyed on the thread that built it.
 */
#include "folder_lock.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

#include "file_io.h"
#include "utf.h"
#include "windows_api.h"

namespace vexmora {
namespace {

std::wstring WidePath(const std::string& path) {
  const std::u16string wide = Utf8ToUtf16Lenient(path);
  return std::wstring(wide.begin(), wide.end());
}

// The folder's full path as the file system compares names: case folded, one separator.
std::wstring FoldedFullPath(const std::string& folder) {
  const std::wstring wide = WidePath(folder.empty() ? "." : folder);
  std::wstring full(MAX_PATH, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // On success the count leaves out the ending null; when the buffer is too small it is the size
  // needed including the null, hence >= and the second call.
  if (got >= full.size()) {
    full.resize(got);
    got = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  full.resize(got);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  for (wchar_t& c : full) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towupper(c));
  return full;
}

// A short name for the path: object names have a length limit that paths do not.
std::wstring MutexName(const std::wstring& folded) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : folded) hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring name = L"Local\\vexmora-folder-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
  return name;
}

// `folder` points into the caller's claims, so it is good only while the constructor runs; it
// keeps their spelling for messages.
struct Claimed {
  std::wstring folded;
  const std::string* folder;
};

void ReleaseAll(const std::vector<long long>& handles) noexcept {
  for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
    HANDLE mutex = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(*it));
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

[[noreturn]] void Fail(DWORD code, const std::string& folder) {
  throw FileError(FolderLockFault(MessageForSystemError(static_cast<int>(code), folder)), folder);
}

}  // namespace

// Named mutexes: the system gives one up when its owner ends, and the next waiter gets it.
// A mutex has no shared mode, so readers of one folder take turns as writers do.
FolderLocks::FolderLocks(const std::vector<FolderClaim>& claims, const WaitingSink& waiting) {
  std::vector<Claimed> folders;
  for (const FolderClaim& claim : claims) {
    const DWORD attributes = GetFileAttributesW(WidePath(claim.folder.empty() ? "." : claim.folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ++missing_;
      continue;
    }
    folders.push_back({FoldedFullPath(claim.folder), &claim.folder});
  }
  // One order for every job keeps two jobs from each holding a folder the other waits for.
  // std::unique also needs equal paths side by side.
  std::sort(folders.begin(), folders.end(), [](const Claimed& a, const Claimed& b) { return a.folded < b.folded; });
  folders.erase(std::unique(folders.begin(), folders.end(),
                            [](const Claimed& a, const Claimed& b) { return a.folded == b.folded; }),
                folders.end());
  try {
    for (const Claimed& folder : folders) {
      HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(folder.folded).c_str());
      if (mutex == nullptr) Fail(GetLastError(), *folder.folder);
      DWORD result = WaitForSingleObject(mutex, 0);
      if (result == WAIT_TIMEOUT) {
        if (waiting) waiting(*folder.folder);
        result = WaitForSingleObject(mutex, INFINITE);
      }
      // WAIT_ABANDONED hands over the mutex too: its last owner ended without releasing it.
      if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        // Read before CloseHandle, which may change it.
        const DWORD error = GetLastError();
        CloseHandle(mutex);
        Fail(error, *folder.folder);
      }
      handles_.push_back(reinterpret_cast<std::intptr_t>(mutex));
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, so the mutexes taken so far are
    // given back here.
    ReleaseAll(handles_);
    throw;
  }
}

FolderLocks::~FolderLocks() { ReleaseAll(handles_); }

}  // namespace vexmora
