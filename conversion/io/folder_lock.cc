#include "conversion/io/folder_lock.h"

#include "conversion/base/error.h"

namespace vexmora {

std::string FolderLockFault(const std::string& reason) {
  if (reason == kTooManyOpenFiles) return reason;  // the process's, not the folder's
  return reason + " (the folder cannot be locked against other jobs, so this one does not go on)";
}

}  // namespace vexmora
