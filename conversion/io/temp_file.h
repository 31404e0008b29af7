// The temporary file of one output, put in the output's place once it is whole.
#pragma once

#include <string>

#include "conversion/io/buffered_writer.h"

namespace vexmora {

// A file written beside `target` and put in its place by Commit(), removed by the
// destructor otherwise: the target is never left half-written. An existing target must
// be writable. A file it replaces keeps its permissions, and a symbolic link stays, its target replaced; on POSIX a link is
// followed only when the user running the job or root made it, any other fails with
// "'NAME' is a link of another user". A target that is no regular file (a device, a
// FIFO; on Windows anything but a disk file) is written into directly, never replaced, and
// so is standard output where the target names it (IsStandardOutput): there a failure
// midway leaves what was written before it.
// On Linux it has no name until Commit() where the file system allows (O_TMPFILE), so
// a killed process leaves nothing; on Windows the system removes it should the process die.
class TempFile {
 public:
  explicit TempFile(const std::string& target);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  BufferedWriter& writer() noexcept { return writer_; }
  // Closes the writer (reporting any failure) and renames over the target.
  void Commit();

 private:
  std::string target_;     // the name the user knows, in every message
  std::string place_;      // where the file goes: the target, its links followed
  std::string temp_path_;  // the temporary's name, once it has one
  BufferedWriter writer_;
  bool committed_ = false;
  bool direct_ = false;  // the target itself is written: a device, a FIFO, standard output
  bool marked_ = false;  // marked for deletion by the system (Windows)
  int record_ = -1;      // where an interrupt finds the name to remove (POSIX)
};

}  // namespace vexmora
