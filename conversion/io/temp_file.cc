// One output's temporary, written beside it and renamed over it once whole; each system's
// part of it behind the seam.
#include "conversion/io/temp_file.h"

#include <utility>

#include "conversion/io/file_io_native.h"
#include "conversion/io/paths.h"
#include "conversion/io/system_error.h"

namespace vexmora {
namespace temp_file_internal {

// Tells the interrupt handler of a temporary's name before the file is made, and takes it
// back where it was not made; `record` is opened for its folder at the first. Nothing
// where the system removes the file itself.
Announce RecordingIn(int& record) {
  if (native::kMarksForDeletion) return nullptr;
  return [&record](const std::string& candidate, std::uint64_t number, bool trying) {
    if (!trying) {
      staging::DropLast(record);
      return;
    }
    if (record < 0) record = staging::Open(std::string(FolderPrefix(candidate)));
    // A name with no room is still removed on every other way out.
    staging::Add(record, number);
  };
}

}  // namespace temp_file_internal

TempFile::TempFile(const std::string& target) : target_(target) {
  Replacement file = OpenReplacement(target_, true, temp_file_internal::RecordingIn(record_));
  place_ = std::move(file.place);
  temp_path_ = std::move(file.temp_path);
  direct_ = file.direct;
  // Write failures, too, are reported against the name the user knows.
  writer_.Adopt(target_, file.handle, file.stream);
  // Where the file system cannot, the destructor removes it by name.
  if (!direct_) marked_ = native::MarkForDeletion(writer_.handle(), true) == 0;
}

TempFile::~TempFile() {
  if (committed_) return;
  // Closing an unnamed file, or one marked for deletion, is all it takes to remove it.
  writer_.Discard();
  if (!temp_path_.empty() && !marked_) native::Remove(temp_path_);
  staging::Close(record_);
}

void TempFile::Commit() {
  if (direct_) {
    writer_.Close();
    committed_ = true;
    return;
  }
  writer_.Flush();
  if (marked_) {
    if (const int code = native::MarkForDeletion(writer_.handle(), false)) ThrowSystemError(code, target_);
    marked_ = false;
  }
  if (temp_path_.empty()) {
    // A name for the unnamed file, beside the target, for the rename below: a link
    // cannot replace a file.
    const NativeHandle handle = writer_.handle();
    const std::uint64_t number = MakeNumberedBeside(
        place_, target_, [handle](const std::string& candidate) { return native::NameUnnamed(handle, candidate); },
        temp_file_internal::RecordingIn(record_));
    temp_path_ = TempPathBeside(place_, number);
  }
  native::KeepReadOnlyOf(place_, writer_.handle());
  writer_.Close();
  if (const int code = native::Rename(temp_path_, place_)) ThrowSystemError(code, target_);
  committed_ = true;
  staging::Close(std::exchange(record_, -1));
}

}  // namespace vexmora
