#include "conversion/io/folder_lock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "conversion/io/file_io_native.h"
#include "conversion/io/system_error.h"
#include "conversion/io/win32/windows_api.h"

namespace vexmora {
namespace {

const std::string kCurrentFolder = ".";

// A folder as the file system knows it, whatever it was called by: its volume and its id
// there. The volume is the 32-bit serial (the low half of FileIdInfo's), so that either
// call below names one folder alike.
struct Identity {
  std::uint32_t volume = 0;
  std::uint64_t id_high = 0;
  std::uint64_t id_low = 0;
  auto operator<=>(const Identity&) const = default;
};

[[noreturn]] void Fail(DWORD code, const std::string& folder) {
  throw FileError(FolderLockFault(MessageForSystemError(static_cast<int>(code), folder)), folder);
}

// The identity of the folder at `name`; nothing where it is gone.
std::optional<Identity> IdentityOf(const std::wstring& name, const std::string& folder) {
  // Attributes alone: no sharing mode stands in the way, and others may still write,
  // rename or delete there.
  const HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    Fail(error, folder);
  }
  Identity identity;
  FILE_ID_INFO id_info;
  BY_HANDLE_FILE_INFORMATION info;
  // The 128-bit id where the system has it (ReFS's do not fit in 64 bits).
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id_info, sizeof id_info)) {
    identity.volume = static_cast<std::uint32_t>(id_info.VolumeSerialNumber);
    std::memcpy(&identity.id_low, id_info.FileId.Identifier, sizeof identity.id_low);
    std::memcpy(&identity.id_high, id_info.FileId.Identifier + sizeof identity.id_low, sizeof identity.id_high);
  } else if (GetFileInformationByHandle(handle, &info)) {
    identity.volume = info.dwVolumeSerialNumber;
    identity.id_low = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  } else {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    Fail(error, folder);
  }
  CloseHandle(handle);
  return identity;
}

// The mutex of one folder, short enough for an object name whatever the path's length.
std::wstring MutexName(const Identity& identity) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring name = L"Local\\vexmora-folder-";
  for (int shift = 28; shift >= 0; shift -= 4) name += kDigits[(identity.volume >> shift) & 0xF];
  name += L'-';
  for (const std::uint64_t part : {identity.id_high, identity.id_low}) {
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(part >> shift) & 0xF];
  }
  return name;
}

struct Claimed {
  Identity identity;
  const std::string* folder;
};

void ReleaseAll(const std::vector<long long>& handles) noexcept {
  for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
    HANDLE mutex = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(*it));
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

}  // namespace

// Named mutexes: the system gives one up when its owner ends, and the next waiter gets it.
// A mutex has no shared mode, so readers of one folder take turns as writers do.
FolderLocks::FolderLocks(const std::vector<FolderClaim>& claims, const WaitingSink& waiting) {
  std::vector<Claimed> folders;
  for (const FolderClaim& claim : claims) {
    const std::string& folder = claim.folder.empty() ? kCurrentFolder : claim.folder;
    // A name the system cannot take names no folder; the job's own calls say so.
    const std::optional<std::wstring> name = native::SystemName(folder);
    const DWORD attributes = name ? GetFileAttributesW(name->c_str()) : INVALID_FILE_ATTRIBUTES;
    std::optional<Identity> identity;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      identity = IdentityOf(*name, claim.folder);
    }
    if (!identity) {
      ++missing_;
      continue;
    }
    folders.push_back({*identity, &claim.folder});
  }
  // One order for every job; of one folder's claims the first is the name it is told by.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const Claimed& a, const Claimed& b) { return a.identity < b.identity; });
  folders.erase(std::unique(folders.begin(), folders.end(),
                            [](const Claimed& a, const Claimed& b) { return a.identity == b.identity; }),
                folders.end());
  try {
    for (const Claimed& folder : folders) {
      HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(folder.identity).c_str());
      if (mutex == nullptr) Fail(GetLastError(), *folder.folder);
      DWORD result = WaitForSingleObject(mutex, 0);
      if (result == WAIT_TIMEOUT) {
        if (waiting) waiting(*folder.folder);
        result = WaitForSingleObject(mutex, INFINITE);
      }
      if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        const DWORD error = GetLastError();
        CloseHandle(mutex);
        Fail(error, *folder.folder);
      }
      handles_.push_back(reinterpret_cast<std::intptr_t>(mutex));
    }
  } catch (...) {
    ReleaseAll(handles_);
    throw;
  }
}

FolderLocks::~FolderLocks() { ReleaseAll(handles_); }

}  // namespace vexmora
