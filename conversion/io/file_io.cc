// The file layer's shared half: the failures' texts, the name checks, buffering and commit
// points, and everything built on the system calls of file_io_posix.cc and file_io_win32.cc.
#include "conversion/io/file_io.h"

#include <algorithm>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "conversion/base/wording.h"
#include "conversion/io/file_io_native.h"
#include "conversion/io/paths.h"

namespace vexmora {

std::string MessageFor(FailureKind kind, int code, const std::string& path) {
  switch (kind) {
    case FailureKind::kInUse:
      return (path.empty() ? std::string("the file") : Quoted(path.substr(NameStart(path)))) +
             " is open in another program (system error " + std::to_string(code) + ")";
    case FailureKind::kNotFound:
      return std::string(kFileNotFound);
    case FailureKind::kInvalidName:
      return std::string(kInvalidFilename);
    case FailureKind::kTooManyOpen:
      return std::string(kTooManyOpenFiles);
    case FailureKind::kAccessDenied:
      return std::string(kAccessDenied);
    case FailureKind::kDiskFull:
      return std::string(kDiskFull);
    case FailureKind::kShortRead:
      return std::string(kReadBeyondEnd);
    case FailureKind::kExists:
    case FailureKind::kOther:
      break;
  }
  return "I/O error " + std::to_string(code);
}

std::string MessageForSystemError(int code, const std::string& path) {
  return MessageFor(native::KindOf(code, path), code, path);
}

void ThrowSystemError(int code, const std::string& path) {
  ThrowFailure(native::KindOf(code, path), path, code);
}

void ThrowFailure(FailureKind kind, const std::string& path, int code) {
  throw FileError(MessageFor(kind, code, path), path);
}

void CheckName(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    ThrowFailure(FailureKind::kInvalidName, path);
  }
}

void FormatTempName(std::uint64_t number, char* out) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::memcpy(out, ".vx", 3);
  for (int i = 0; i < 12; ++i) out[3 + i] = kDigits[(number >> (4 * (11 - i))) & 0xF];
  std::memcpy(out + 15, ".tmp", 5);
}

std::string TempPathBeside(std::string_view place, std::uint64_t number) {
  char name[kTempNameSize];
  FormatTempName(number, name);
  return std::string(FolderPrefix(place)) + name;
}

std::uint64_t MakeNumberedBeside(const std::string& place, const std::string& target,
                                 const std::function<int(const std::string& name)>& make,
                                 const std::function<void(const std::string& name, std::uint64_t number,
                                                          bool trying)>& announce) {
  // Seeded once: a split makes a temporary for every part, and there may be thousands.
  thread_local std::mt19937_64 random(std::random_device{}());
  // A name of its own, not the target's with a suffix: one of a fixed, short length fits
  // wherever the target does, and contains no ".lst" for a split to take for a list.
  for (int attempt = 0;; ++attempt) {
    // Never 0, which stands for no temporary.
    const std::uint64_t number = (random() & 0xFFFFFFFFFFFFull) | 1;
    const std::string candidate = TempPathBeside(place, number);
    if (announce) announce(candidate, number, true);
    int code = 0;
    try {
      code = make(candidate);
    } catch (const FileError& error) {
      if (announce) announce(candidate, number, false);
      // The user never gave the temporary's name.
      throw FileError(error.what(), target);
    }
    if (code == 0) return number;
    if (announce) announce(candidate, number, false);
    const FailureKind kind = native::KindOf(code, target);
    if (kind == FailureKind::kExists && attempt < 100) continue;
    ThrowFailure(kind, target, code);
  }
}

std::string MakeBeside(const std::string& place, const std::string& target,
                       const std::function<int(const std::string& name)>& make) {
  return TempPathBeside(place, MakeNumberedBeside(place, target, make, nullptr));
}

Replacement StandardOutputReplacement(const std::string& target) {
  Replacement file;
  file.place = target;
  file.handle = native::OpenStandardOutput(target);
  file.direct = true;
  file.stream = true;
  return file;
}

// --- the staged temporaries, for an interrupt

namespace staging {
namespace {

constexpr int kRecords = 8;
constexpr std::size_t kChunkSize = 8192;
constexpr std::size_t kChunks = 2048;  // 16 million temporaries a record
constexpr std::size_t kMaxPrefix = 4096;

struct Record {
  std::atomic<bool> claimed{false};
  std::atomic<bool> armed{false};
  char prefix[kMaxPrefix];
  std::atomic<std::size_t> count{0};
  std::atomic<std::atomic<std::uint64_t>*> chunks[kChunks];
};

Record g_records[kRecords];
// Interrupt handlers reading the records: a record's memory is freed only when none is.
std::atomic<int> g_readers{0};

}  // namespace

int Open(const std::string& prefix) noexcept {
  if (prefix.size() >= kMaxPrefix) return -1;
  for (int i = 0; i < kRecords; ++i) {
    Record& record = g_records[i];
    bool free = false;
    if (!record.claimed.compare_exchange_strong(free, true)) continue;
    std::memcpy(record.prefix, prefix.c_str(), prefix.size() + 1);
    record.count.store(0);
    record.armed.store(true);
    return i;
  }
  return -1;
}

bool Add(int index, std::uint64_t number) {
  if (index < 0) return false;
  Record& record = g_records[index];
  const std::size_t at = record.count.load();
  if (at / kChunkSize >= kChunks) return false;
  std::atomic<std::uint64_t>* chunk = record.chunks[at / kChunkSize].load();
  if (chunk == nullptr) {
    chunk = new std::atomic<std::uint64_t>[kChunkSize];
    record.chunks[at / kChunkSize].store(chunk);
  }
  chunk[at % kChunkSize].store(number);
  record.count.store(at + 1);
  return true;
}

void DropLast(int index) noexcept {
  if (index < 0) return;
  Record& record = g_records[index];
  if (const std::size_t count = record.count.load(); count > 0) record.count.store(count - 1);
}

void Close(int index) noexcept {
  if (index < 0) return;
  Record& record = g_records[index];
  record.armed.store(false);
  // A handler that saw the record armed may be reading it still: it ends the process.
  while (g_readers.load() > 0) std::this_thread::yield();
  for (auto& slot : record.chunks) delete[] slot.exchange(nullptr);
  record.count.store(0);
  record.claimed.store(false);
}

void RemoveAll(void (*remove)(const char* path) noexcept) noexcept {
  g_readers.fetch_add(1);
  char path[kMaxPrefix + kTempNameSize];
  for (Record& record : g_records) {
    if (!record.armed.load()) continue;
    std::size_t length = 0;
    while (record.prefix[length] != '\0') ++length;
    std::memcpy(path, record.prefix, length);
    const std::size_t count = record.count.load();
    for (std::size_t i = 0; i < count; ++i) {
      const std::atomic<std::uint64_t>* chunk = record.chunks[i / kChunkSize].load();
      if (chunk == nullptr) break;
      FormatTempName(chunk[i % kChunkSize].load(), path + length);
      remove(path);
    }
  }
  g_readers.fetch_sub(1);
}

}  // namespace staging

// --- InputFile

InputFile::InputFile(const std::string& path) : path_(path) {
  handle_ = native::OpenForReading(path_);
  if (native::IsFolder(handle_)) {
    Close();
    ThrowFailure(FailureKind::kAccessDenied, path_);
  }
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle_ != kNoHandle) native::Close(std::exchange(handle_, kNoHandle));
}

std::uint64_t InputFile::Size() const { return native::SizeOf(handle_, path_); }

std::size_t InputFile::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = native::ReadSome(handle_, out + done, size - done, path_);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void InputFile::ReadExact(void* buffer, std::size_t size) {
  if (Read(buffer, size) != size) ThrowFailure(FailureKind::kShortRead, path_);
}

void InputFile::Seek(std::uint64_t offset) { native::Seek(handle_, offset, path_); }

std::uint64_t InputFile::Position() const noexcept { return native::PositionOf(handle_); }

// --- OutputFile

OutputFile::OutputFile(const std::string& path) : path_(path) {
  handle_ = native::OpenForWriting(path_);
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle) native::Close(handle_);
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t put = native::WriteSome(handle_, in, size, path_);
    if (put == 0) ThrowFailure(FailureKind::kDiskFull, path_);
    in += put;
    size -= put;
    written_ += put;
  }
}

void OutputFile::Preallocate(std::uint64_t size) noexcept {
  if (!stream_ && native::Preallocate(handle_, size)) allocated_ = size;
}

void OutputFile::Close() {
  if (handle_ == kNoHandle) return;
  native::CloseWritten(std::exchange(handle_, kNoHandle), written_, allocated_ > written_, path_);
}

// --- helpers

std::uint64_t FileSize(const std::string& path) {
  InputFile file(path);
  return file.Size();
}

bool IsFolder(const std::string& path) noexcept { return native::IsFolder(path); }

bool IsFile(const std::string& path) noexcept { return native::PresenceOf(path) == native::Presence::kFile; }

void CreateFolder(const std::string& path) noexcept {
  try {
    native::MakeFolder(path);
  } catch (const FileError&) {
    // As for any other folder that cannot be made: the first file in it fails.
  }
}

void CreateFolders(const std::string& path) {
  native::CheckPath(path);
  const std::size_t start = native::FirstFolderLevel(path);
  if (start == std::string::npos) return;
  for (std::size_t end = start + 1; end <= path.size(); ++end) {
    // A level ends at each separator that follows a name, and at the end.
    if ((end < path.size() && !IsSeparator(path[end])) || IsSeparator(path[end - 1])) continue;
    const std::string level = path.substr(0, end);
    const int code = native::MakeFolder(level);
    // An existing level is a folder, or no folder can be made inside it.
    if (code == 0 || native::IsFolder(level)) continue;
    const FailureKind kind = native::KindOf(code, level);
    ThrowFailure(kind == FailureKind::kExists ? FailureKind::kInvalidName : kind, level, code);
  }
}

// --- BufferedWriter

BufferedWriter::BufferedWriter(std::size_t capacity)
    : data_(new char[capacity]), capacity_(capacity) {}

BufferedWriter::~BufferedWriter() = default;

void BufferedWriter::Open(const std::string& path) {
  file_.reset();
  size_ = committed_ = 0;
  file_ = std::make_unique<OutputFile>(path);
}

void BufferedWriter::Adopt(const std::string& path, NativeHandle handle, bool stream) {
  file_.reset();
  size_ = committed_ = 0;
  file_ = std::make_unique<OutputFile>(path, handle, stream);
}

void BufferedWriter::WriteOut(std::size_t size) {
  try {
    file_->Write(data_.get(), size);
  } catch (...) {
    // Part of it may be on disk already; never write it a second time.
    size_ = committed_ = 0;
    throw;
  }
}

void BufferedWriter::MakeRoom(std::size_t size) {
  // Committed bytes go to disk; uncommitted ones stay buffered until their write point.
  if (committed_ > 0) {
    WriteOut(committed_);
    std::memmove(data_.get(), data_.get() + committed_, size_ - committed_);
    size_ -= committed_;
    committed_ = 0;
  }
  if (capacity_ - size_ < size) {
    std::size_t capacity = capacity_;
    while (capacity - size_ < size) capacity *= 2;
    std::unique_ptr<char[]> data(new char[capacity]);
    std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
}

void BufferedWriter::Append(const void* data, std::size_t size) {
  std::memcpy(Reserve(size), data, size);
  Advance(size);
}

void BufferedWriter::Flush() {
  if (!file_) return;
  if (size_ > 0) WriteOut(size_);
  size_ = committed_ = 0;
}

void BufferedWriter::Close() {
  if (!file_) return;
  Flush();
  file_->Close();
  file_.reset();
}

void BufferedWriter::FlushCommittedAndClose() noexcept {
  if (!file_) return;
  try {
    if (committed_ > 0) file_->Write(data_.get(), committed_);
  } catch (const FileError&) {
    // The failure that got us here is the one the user hears about.
  }
  size_ = committed_ = 0;
  file_.reset();
}

void BufferedWriter::Discard() noexcept {
  size_ = committed_ = 0;
  file_.reset();
}

// Through a buffer of ours: on ext4 faster than the system's copy_file_range, measured.
CopyingReader::CopyingReader(InputFile& file) : file_(file), size_(file.Size()), block_(new char[kBlock]) {
  file_.Seek(0);
}

void CopyingReader::CopyTo(BufferedWriter& out, std::uint64_t size) {
  while (size > 0) {
    if (begin_ == end_) Refill();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - begin_));
    out.Append(block_.get() + begin_, n);
    out.Commit();  // else the writer's buffer would grow to hold the whole stretch
    begin_ += n;
    size -= n;
  }
}

void CopyingReader::Skip(std::uint64_t size) {
  const std::uint64_t held = end_ - begin_;
  if (size <= held) {
    begin_ += static_cast<std::size_t>(size);
    return;
  }
  file_.Seek(file_.Position() + (size - held));
  begin_ = end_ = 0;
}

void CopyingReader::Refill() {
  const std::uint64_t at = file_.Position();
  end_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ > at ? size_ - at : 1));
  file_.ReadExact(block_.get(), end_);  // past the end: "Read beyond end of file"
  begin_ = 0;
}

// --- StagedFiles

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
  // What putting each file in place did, for undoing it.
  enum class Step : std::uint8_t { kDirect, kNew, kExchanged, kAside };
  struct Done {
    Step step;
    std::uint64_t aside;  // the number in the name the replaced file was kept under
  };
  const auto aside_path = [this](const Entry& entry, std::uint64_t number) {
    return TempPathBeside(PlaceOf(entry), number);
  };
  std::vector<Done> done;
  done.reserve(entries_.size());
  // Everything as it was, the last first; the temporaries go with the destructor. An earlier
  // file that cannot be put back stays where it is, and the message says where.
  const auto undo = [&]() {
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
          const std::string aside = aside_path(entry, done[i].aside);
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
  };
  native::HoldInterrupts(true);
  try {
    for (const Entry& entry : entries_) {
      if (entry.temp == 0) {
        done.push_back({Step::kDirect, 0});
        continue;
      }
      const std::string place = PlaceOf(entry);
      const std::string temp = TempOf(entry);
      if (!entry.replaces) {
        // Most often a file that is new, in one step; anything there since goes the long way.
        const int code = native::PlaceNew(temp, place);
        if (code == 0) {
          done.push_back({Step::kNew, 0});
          continue;
        }
        if (code != native::kUnsupported && native::KindOf(code, place) != FailureKind::kExists) {
          ThrowSystemError(code, TargetOf(entry));
        }
      }
      const native::Presence there = native::PresenceOf(place);
      if (there == native::Presence::kNone) {
        if (const int code = native::Rename(temp, place)) ThrowSystemError(code, TargetOf(entry));
        done.push_back({Step::kNew, 0});
        continue;
      }
      // A folder or a device put there since it was opened is not replaced.
      if (there == native::Presence::kOther) ThrowFailure(FailureKind::kAccessDenied, TargetOf(entry));
      const int swapped = native::Exchange(temp, place);
      if (swapped == 0) {
        done.push_back({Step::kExchanged, 0});
        continue;
      }
      if (swapped != native::kUnsupported) ThrowSystemError(swapped, TargetOf(entry));
      const std::uint64_t aside = MakeNumberedBeside(
          place, TargetOf(entry), [&](const std::string& name) { return native::KeepAside(place, name); },
          nullptr);
      done.push_back({Step::kAside, aside});
      if (const int code = native::Rename(temp, place)) ThrowSystemError(code, TargetOf(entry));
    }
  } catch (const FileError& error) {
    const std::string kept = undo();
    native::HoldInterrupts(false);
    if (kept.empty()) throw;
    throw FileError(error.what() + kept, error.path());
  } catch (...) {
    undo();
    native::HoldInterrupts(false);
    throw;
  }
  // The files replaced are under temporary names now.
  for (std::size_t i = 0; i < done.size(); ++i) {
    if (done[i].step == Step::kExchanged) native::Remove(TempOf(entries_[i]));
    if (done[i].step == Step::kAside) native::Remove(aside_path(entries_[i], done[i].aside));
  }
  committed_ = true;
  native::HoldInterrupts(false);
}

}  // namespace vexmora
