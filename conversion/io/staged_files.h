// The files of many outputs, staged beside their places and put there together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "conversion/io/buffered_writer.h"

namespace vexmora {

// Files written beside their targets in `folder` under temporary names, and put in place
// together by Commit(): until it returns every target is as it was, and a Commit() that
// fails puts back what it had replaced. Each file is closed once written, so a job may
// stage any number of them. The targets follow TempFile's rules (an existing one must be
// writable, links as TempFile follows them, a device or FIFO written into directly, a
// replaced file's permissions kept). What was not put in place is removed by the
// destructor and by an interrupt (RemoveTemporariesOnInterrupt); only a process killed
// outright can leave a temporary behind.
class StagedFiles {
 public:
  explicit StagedFiles(std::string folder);
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Opens `writer` on the file that will take the place of `name` in the folder; the
  // caller closes it (BufferedWriter::Close reports any failure) before Commit().
  void Open(BufferedWriter& writer, const std::string& name);
  // Puts every file in place, in the order opened.
  void Commit();

 private:
  struct Entry {
    std::string name;        // in the folder, as the user knows it
    std::uint64_t temp = 0;  // the number in the temporary's name; 0 for a file written directly
    std::size_t place = 0;   // 1 + its index in places_ where links were followed, else 0
    bool replaces = false;   // a file was there when it was opened
  };
  // What putting one file in place did, for undoing it.
  enum class Step : std::uint8_t { kDirect, kNew, kExchanged, kAside };
  struct Done {
    Step step;
    std::uint64_t aside;  // the number in the name the replaced file was kept under
  };

  std::string TargetOf(const Entry& entry) const;
  std::string PlaceOf(const Entry& entry) const;
  std::string TempOf(const Entry& entry) const;
  std::string AsideOf(const Entry& entry, std::uint64_t number) const;
  int RecordFor(const std::string& temp_path);
  // Puts `entry` in place, adding each step to `done` as soon as it is taken.
  void PutInPlace(const Entry& entry, std::vector<Done>& done);
  // Undoes `done`, the last first; returns what the message adds for a file not put back.
  std::string Undo(const std::vector<Done>& done);
  // Removes the files replaced, under temporary names once every file is in place.
  void RemoveReplaced(const std::vector<Done>& done);

  std::string folder_;
  std::vector<Entry> entries_;
  std::vector<std::string> places_;  // targets' files, their links followed
  // Where an interrupt finds the temporaries, one record per folder they are in.
  std::vector<std::pair<std::string, int>> records_;
  bool committed_ = false;
};

}  // namespace vexmora
