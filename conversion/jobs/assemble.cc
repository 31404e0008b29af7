#include "conversion/jobs/assemble.h"

#include <algorithm>
#include <optional>

#include "conversion/base/wording.h"
#include "conversion/format/flash_writer.h"
#include "conversion/format/list_file.h"
#include "conversion/format/part_names.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/folder_lock.h"
#include "conversion/io/paths.h"

namespace vexmora {
namespace assemble_internal {

// A multiple of 64, so only a part's last data record is ever short.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
static_assert(kBlockSize % kMaxRecordData == 0);


// Group start record and data records for a part of `size` bytes.
std::uint64_t RecordTextSize(std::uint64_t size) {
  const std::uint64_t tail = size % kMaxRecordData;
  return kGroupStartRecord.size() + size / kMaxRecordData * kMaxDataRecordSize +
         (tail == 0 ? 0 : DataRecordLineSize(tail));
}

std::optional<std::uint32_t> ListedAddressValue(std::string_view text) {
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  std::uint32_t value = 0;
  if (text.empty() || text.size() - first > 8 || !ParseHexDigits(text.substr(first), value)) return std::nullopt;
  return value;
}

// Reads a part as far as the size pass measured it, and fails when the part turns out
// shorter or longer: the output was sized and the progress aimed by that pass.
class MeasuredPart {
 public:
  MeasuredPart(InputFile& file, std::uint64_t size, const std::string& list_path)
      : file_(file), left_(size), list_path_(list_path) {}

  // Up to `size` bytes (a multiple of 64 or the rest), none once the measured size is read.
  std::size_t Read(std::uint8_t* buffer, std::size_t size) {
    if (left_ == 0) {
      // One byte more is enough to tell a part that grew, however large it grew.
      if (!checked_end_ && file_.Read(buffer, 1) != 0) Changed();
      checked_end_ = true;
      return 0;
    }
    const std::size_t want = left_ < size ? static_cast<std::size_t>(left_) : size;
    const std::size_t got = file_.Read(buffer, want);
    if (got < want) Changed();
    left_ -= got;
    return got;
  }

 private:
  [[noreturn]] void Changed() const {
    const std::string& path = file_.path();
    throw FileError(Quoted(path.substr(NameStart(path))) + " changed while it was being read", list_path_);
  }

  InputFile& file_;
  std::uint64_t left_;
  const std::string& list_path_;
  bool checked_end_ = false;
};

// Jobs take turns: no split rewrites the list or its parts while they are read, and no
// other job writes into the output's folder meanwhile.
std::vector<FolderClaim> FoldersUsed(const std::string& list_path, const std::string& output_path) {
  std::vector<FolderClaim> claims = {{FolderOf(list_path), FolderUse::kRead}};
  // Standard output is no file in a folder: nothing there to take turns on.
  if (!IsStandardOutput(output_path)) claims.push_back({FolderOf(output_path), FolderUse::kWrite});
  return claims;
}

// Windows would read or write a device under these names: refused before any is touched.
void RefuseDeviceNames(const PartList& list, const std::string& output_path) {
  CheckWindowsName(output_path);
  CheckWindowsName(list.HeaderPath());
  for (const auto& entry : list.entries) CheckWindowsName(list.PartPath(entry));
}

// The files the run reads and the one it writes, measured before the output is touched.
struct Measures {
  std::uint64_t header_size = 0;
  std::vector<std::uint64_t> part_sizes;  // in list order
  std::uint64_t read_size = 0;            // the header's and the parts' bytes
  std::uint64_t output_size = 0;
};

// Measures exactly the files the run reads; what their sizes would wrap or overlap goes
// into `result`.
Measures Measure(const PartList& list, AssembleResult& result) {
  const std::vector<TFiles>& entries = list.entries;
  Measures measures;
  measures.header_size = FileSize(list.HeaderPath());
  measures.read_size = measures.header_size;
  measures.output_size = measures.read_size + kChecksumRecordSize;
  measures.part_sizes.reserve(entries.size());
  OverlapSweep sweep;
  for (const auto& entry : entries) {
    const std::uint64_t size = FileSize(list.PartPath(entry));
    measures.part_sizes.push_back(size);
    measures.read_size += size;
    measures.output_size += RecordTextSize(size);
    // An address that is no number fails where the run reaches it, not here.
    const std::optional<std::uint32_t> address = ListedAddressValue(entry.Address);
    if (address && *address + size > kAddressSpace) {
      result.wraps.push_back({entry.Number, *address, size});
    }
    // Entries are written in list order, each over what those before it wrote.
    if (address) sweep.Add(static_cast<unsigned>(measures.part_sizes.size() - 1), AddressRange::Sized(*address, size));
  }
  result.overlaps = sweep.Finish([&entries](unsigned entry) { return entries[entry].Number; });
  if (!entries.empty()) measures.output_size += (entries.size() - 1) * kGroupEndLineSize;
  return measures;
}

// The flash file's text as it goes out: the header and each part's records.
class RecordWriter {
 public:
  RecordWriter(BufferedWriter& out, const std::string& list_path, ProgressMeter& meter)
      : flash_(out), out_(out), list_path_(list_path), meter_(meter) {}

  void CopyHeader(InputFile& header, std::uint64_t size) {
    MeasuredPart reading(header, size, list_path_);
    for (std::size_t got; (got = reading.Read(block_, kBlockSize)) > 0;) {
      flash_.Append(std::string_view(reinterpret_cast<const char*>(block_), got));
      out_.Commit();
    }
  }

  // The record that closes the group of `entry`, before the next group starts.
  void GroupEnd(const TFiles& entry) { flash_.GroupEnd(entry.EntryAddress); }

  // The group start record and the data records of the part `entry`, `size` bytes read
  // from `part`.
  void Group(const TFiles& entry, InputFile& part, std::uint64_t size) {
    MeasuredPart reading(part, size, list_path_);
    std::size_t got = reading.Read(block_, kBlockSize);
    // An empty group without an address line comes back as it was split.
    std::uint32_t address = 0;
    if (!(entry.Address.empty() && got == 0)) address = ParseListedAddress(entry.Address);
    flash_.GroupStart();
    while (got > 0) {
      address = flash_.DataRecords(address, block_, got);
      meter_.UpdateThrough(data_done_ += got);
      got = reading.Read(block_, kBlockSize);
    }
  }

  void ChecksumRecord() { flash_.ChecksumRecord(); }

 private:
  FlashWriter flash_;
  BufferedWriter& out_;
  const std::string& list_path_;
  ProgressMeter& meter_;
  // Every read starts at a multiple of kBlockSize, so an aligned block keeps reads fast.
  const AlignedBuffer storage_ = MakeAlignedBuffer(kBlockSize);
  std::uint8_t* const block_ = reinterpret_cast<std::uint8_t*>(storage_.get());
  std::uint64_t data_done_ = 0;  // of the parts' bytes
};

// The header, each part's group and the closing record, into a file put in place once whole.
void WriteFlashFile(const PartList& list, const Measures& measures, const std::string& output_path,
                    ProgressMeter& meter) {
  InputFile header(list.HeaderPath());
  // Written aside and renamed in at the end, so a failure never harms an earlier output.
  TempFile output(output_path);
  // One allocation up front spares the file system most of its per-block work.
  output.writer().Preallocate(measures.output_size);
  RecordWriter records(output.writer(), list.path, meter);
  records.CopyHeader(header, measures.header_size);
  header.Close();
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    if (i > 0) records.GroupEnd(list.entries[i - 1]);
    InputFile part(list.PartPath(list.entries[i]));
    records.Group(list.entries[i], part, measures.part_sizes[i]);
  }
  records.ChecksumRecord();
  output.Commit();
}

}  // namespace assemble_internal

std::vector<std::string> Warnings(const AssembleResult& result) {
  std::vector<std::string> warnings;
  for (const AddressWrap& wrap : result.wraps) {
    const std::uint64_t past = wrap.address + wrap.size - kAddressSpace;
    warnings.push_back("part " + wrap.number + " runs past FFFFFFFF: " + Grouped(past) +
                       " of its " + Grouped(wrap.size) + " bytes from " + HexDigits(wrap.address, 8) +
                       " wrap to 00000000");
  }
  AddOverlapWarnings(warnings, result.overlaps);
  return warnings;
}

std::uint32_t ParseListedAddress(std::string_view text) {
  const std::optional<std::uint32_t> value = assemble_internal::ListedAddressValue(text);
  if (!value) ThrowNotAnInteger(text);
  return *value;
}

AssembleResult CreateShxFile(const std::string& path, const ProgressSink& progress,
                             const MessageSink& message, const AssembleOptions& options) {
  using namespace assemble_internal;
  const std::string& list_path = path;
  const std::string output_path =
      options.output_path.empty() ? OutputBase(list_path, ".lst", "") + ".shx" : options.output_path;
  const FolderLocks locks(FoldersUsed(list_path, output_path), options.waiting);
  const std::optional<PartList> list = ReadPartList(list_path);
  if (!list) {
    if (message) message(kWrongFile);
    return {};
  }
  RefuseDeviceNames(*list, output_path);
  AssembleResult result;
  const Measures measures = Measure(*list, result);
  result.output_path = output_path;
  if (options.strict && !Warnings(result).empty()) return result;
  ProgressMeter meter(measures.read_size, progress);
  WriteFlashFile(*list, measures, result.output_path, meter);
  result.written = true;
  result.size = measures.output_size;
  result.parts.push_back({list->HeaderPath(), {}, {}, measures.header_size});
  for (std::size_t i = 0; i < list->entries.size(); ++i) {
    const TFiles& entry = list->entries[i];
    result.parts.push_back({list->PartPath(entry), entry.Number, entry.Address, measures.part_sizes[i]});
  }
  if (message) message(kCompleted);
  meter.Send(0);
  return result;
}

}  // namespace vexmora
