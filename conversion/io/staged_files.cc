// Many outputs staged beside their places and put there together: each put in place in
// one step where the system can, the lot undone where one of them cannot be.
#include "conversion/io/staged_files.h"

#include "conversion/base/wording.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/paths.h"
#include "conversion/io/system_error.h"

namespace vexmora {

StagedFiles::StagedFiles(std::string folder) : folder_(std::move(folder)) {}

StagedFiles::~StagedFiles() {
  if (!committed_) {
    for (const Entry& entry : entries_) {
      if (entry.temp != 0) native::Remove(TempOf(entry));
    }
  }
  for (const auto& record : records_) staging::Close(record.second);
}

std::string StagedFiles::TargetOf(const Entry& entry) const { return JoinPath(folder_, entry.name); }

std::string StagedFiles::PlaceOf(const Entry& entry) const {
  return entry.place == 0 ? TargetOf(entry) : places_[entry.place - 1];
}

std::string StagedFiles::TempOf(const Entry& entry) const { return TempPathBeside(PlaceOf(entry), entry.temp); }

std::string StagedFiles::AsideOf(const Entry& entry, std::uint64_t number) const {
  return TempPathBeside(PlaceOf(entry), number);
}

int StagedFiles::RecordFor(const std::string& temp_path) {
  const std::string prefix(FolderPrefix(temp_path));
  for (const auto& record : records_) {
    if (record.first == prefix) return record.second;
  }
  const int record = staging::Open(prefix);
  if (record >= 0) records_.emplace_back(prefix, record);
  return record;
}

void StagedFiles::Open(BufferedWriter& writer, const std::string& name) {
  Entry entry{name};
  const std::string target = TargetOf(entry);
  int record = -1;
  // An interrupt comes before or after a temporary is made and recorded, never between.
  native::HoldForTemporary(true);
  Replacement file;
  try {
    file = OpenReplacement(target, false, [&](const std::string& temp, std::uint64_t number, bool trying) {
      if (trying) {
        record = RecordFor(temp);
        if (!staging::Add(record, number)) record = -1;
      } else {
        staging::DropLast(record);
      }
    });
  } catch (...) {
    native::HoldForTemporary(false);
    throw;
  }
  native::HoldForTemporary(false);
  // Write failures, too, are reported against the name the user knows.
  writer.Adopt(target, file.handle, file.stream);
  if (!file.direct) entry.temp = file.number;
  entry.replaces = file.replaces;
  if (file.place != target) {
    places_.push_back(file.place);
    entry.place = places_.size();
  }
  entries_.push_back(std::move(entry));
}

void StagedFiles::Commit() {
  std::vector<Done> done;
  done.reserve(entries_.size());
  native::HoldInterrupts(true);
  try {
    for (const Entry& entry : entries_) PutInPlace(entry, done);
  } catch (const FileError& error) {
    const std::string kept = Undo(done);
    native::HoldInterrupts(false);
    if (kept.empty()) throw;
    throw FileError(error.what() + kept, error.path());
  } catch (...) {
    Undo(done);
    native::HoldInterrupts(false);
    throw;
  }
  RemoveReplaced(done);
  committed_ = true;
  native::HoldInterrupts(false);
}

void StagedFiles::PutInPlace(const Entry& entry, std::vector<Done>& done) {
  if (entry.temp == 0) {
    done.push_back({Step::kDirect, 0});
    return;
  }
  const std::string place = PlaceOf(entry);
  const std::string temp = TempOf(entry);
  if (!entry.replaces) {
    // Most often a file that is new, in one step; anything there since goes the long way.
    const int code = native::PlaceNew(temp, place);
    if (code == 0) {
      done.push_back({Step::kNew, 0});
      return;
    }
    if (code != native::kUnsupported && native::KindOf(code, place) != FailureKind::kExists) {
      ThrowSystemError(code, TargetOf(entry));
    }
  }
  const native::Presence there = native::PresenceOf(place);
  if (there == native::Presence::kNone) {
    if (const int code = native::Rename(temp, place)) ThrowSystemError(code, TargetOf(entry));
    done.push_back({Step::kNew, 0});
    return;
  }
  // A folder or a device put there since it was opened is not replaced.
  if (there == native::Presence::kOther) ThrowFailure(FailureKind::kAccessDenied, TargetOf(entry));
  const int swapped = native::Exchange(temp, place);
  if (swapped == 0) {
    done.push_back({Step::kExchanged, 0});
    return;
  }
  if (swapped != native::kUnsupported) ThrowSystemError(swapped, TargetOf(entry));
  const std::uint64_t aside = MakeNumberedBeside(
      place, TargetOf(entry), [&](const std::string& name) { return native::KeepAside(place, name); }, nullptr);
  done.push_back({Step::kAside, aside});
  if (const int code = native::Rename(temp, place)) ThrowSystemError(code, TargetOf(entry));
}

// Everything as it was; the temporaries go with the destructor. An earlier file that cannot
// be put back stays where it is, and the message says where.
std::string StagedFiles::Undo(const std::vector<Done>& done) {
  std::string kept;
  for (std::size_t i = done.size(); i-- > 0;) {
    Entry& entry = entries_[i];
    const auto keep = [&](const std::string& path) {
      kept += "; the earlier " + Quoted(entry.name) + " could not be put back and is kept as " +
              Quoted(path.substr(NameStart(path)));
    };
    switch (done[i].step) {
      case Step::kDirect:
        break;
      case Step::kNew:
        native::Rename(PlaceOf(entry), TempOf(entry));
        break;
      case Step::kExchanged:
        if (native::Exchange(TempOf(entry), PlaceOf(entry)) != 0) {
          keep(TempOf(entry));
          entry.temp = 0;
        }
        break;
      case Step::kAside: {
        const std::string aside = AsideOf(entry, done[i].aside);
        if (native::Rename(aside, PlaceOf(entry)) != 0) {
          keep(aside);
        } else {
          native::Remove(aside);  // a second link where the rename was none
        }
        break;
      }
    }
  }
  return kept;
}

void StagedFiles::RemoveReplaced(const std::vector<Done>& done) {
  for (std::size_t i = 0; i < done.size(); ++i) {
    if (done[i].step == Step::kExchanged) native::Remove(TempOf(entries_[i]));
    if (done[i].step == Step::kAside) native::Remove(AsideOf(entries_[i], done[i].aside));
  }
}

}  // namespace vexmora
