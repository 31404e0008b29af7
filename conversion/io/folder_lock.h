// Jobs take turns on folders: advisory locks that the system drops when the process holding
// them ends, however it ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vexmora {

// Called once per folder another job holds and this one waits for.
using WaitingSink = std::function<void(const std::string& folder)>;

// Readers of a folder's files as a set (a list and its parts) share it; a writer has it alone.
enum class FolderUse { kRead, kWrite };

struct FolderClaim {
  std::string folder;  // "" for the current folder
  FolderUse use = FolderUse::kRead;
};

// Every folder one job reads as a set or writes, locked before it opens any of their files.
// A folder named twice, in whatever spelling, is locked once, for writing where either
// claim writes; all are taken in one order (by the folder's identity: its device or volume
// and its number there), so two jobs never wait on each other in a circle. A folder
// that does not exist is not locked (the job's own calls report it, or make it); one that
// cannot be opened or locked fails with FileError: a job never goes on without its lock.
class FolderLocks {
 public:
  FolderLocks(const std::vector<FolderClaim>& claims, const WaitingSink& waiting);
  ~FolderLocks();
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  // Whether every folder claimed existed and is held.
  bool held() const noexcept { return missing_ == 0; }

 private:
  std::vector<long long> handles_;  // descriptors, or mutexes' HANDLEs
  std::size_t missing_ = 0;
};

// The one folder of a job that writes there alone.
class FolderLock : public FolderLocks {
 public:
  FolderLock(const std::string& folder, const WaitingSink& waiting)
      : FolderLocks({{folder, FolderUse::kWrite}}, waiting) {}
};

// The message of a folder that cannot be locked: the system's reason, and why it stops the
// job where the reason is the folder's.
std::string FolderLockFault(const std::string& reason);

}  // namespace vexmora
