// One job at a time per output folder: an advisory lock that the system drops when the
// process holding it ends, however it ends.
#pragma once

#include <functional>
#include <string>

namespace vexmora {

// Called once when another job holds the folder and this one waits for it.
using WaitingSink = std::function<void(const std::string& folder)>;

class FolderLock {
 public:
  // Locks `folder` ("" for the current folder), waiting while another job holds it. A
  // folder that is missing or cannot be opened is not locked: the job's own calls report it.
  FolderLock(const std::string& folder, const WaitingSink& waiting);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const noexcept { return handle_ != kNone; }

 private:
  static constexpr long long kNone = -1;
  long long handle_ = kNone;  // a descriptor, or a mutex's HANDLE
};

}  // namespace vexmora
