#include "conversion/jobs/assemble.h"

#include <algorithm>
#include <optional>

#include "conversion/base/wording.h"
#include "conversion/format/list_file.h"
#include "conversion/format/part_names.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/folder_lock.h"
#include "conversion/io/paths.h"

namespace vexmora {
namespace {

// A multiple of 64, so only a part's last data record is ever short.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
static_assert(kBlockSize % kMaxRecordData == 0);

constexpr std::uint64_t kGroupEndRecordSize = 16;

// Group start record and data records for a part of `size` bytes.
std::uint64_t RecordTextSize(std::uint64_t size) {
  const std::uint64_t tail = size % kMaxRecordData;
  return kGroupStartRecord.size() + size / kMaxRecordData * kMaxDataRecordSize +
         (tail == 0 ? 0 : 16 + 2 * tail);
}

void AppendSummed(BufferedWriter& out, std::string_view bytes, std::uint32_t& sum) {
  out.Append(bytes);
  sum += static_cast<std::uint32_t>(ByteSum(bytes.data(), bytes.size()));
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

}  // namespace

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

namespace {

std::optional<std::uint32_t> ListedAddressValue(std::string_view text) {
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  std::uint32_t value = 0;
  if (text.empty() || text.size() - first > 8 || !ParseHexDigits(text.substr(first), value)) return std::nullopt;
  return value;
}

}  // namespace

std::uint32_t ParseListedAddress(std::string_view text) {
  const std::optional<std::uint32_t> value = ListedAddressValue(text);
  if (!value) ThrowNotAnInteger(text);
  return *value;
}

AssembleResult CreateShxFile(const std::string& path, const ProgressSink& progress,
                             const MessageSink& message, const AssembleOptions& options) {
  const std::string list_path = path;
  const std::string base = CutExtension(list_path, ".lst");
  const std::string output_path = options.output_path.empty() ? base + ".shx" : options.output_path;
  // Jobs take turns: no split rewrites the list or its parts while they are read, and no
  // other job writes into the output's folder meanwhile.
  std::vector<FolderClaim> claims = {{FolderOf(list_path), FolderUse::kRead}};
  // Standard output is no file in a folder: nothing there to take turns on.
  if (!IsStandardOutput(output_path)) claims.push_back({FolderOf(output_path), FolderUse::kWrite});
  const FolderLocks locks(claims, options.waiting);
  const std::optional<PartList> list = ReadPartList(list_path);
  if (!list) {
    if (message) message(kWrongFile);
    return {};
  }
  const std::vector<TFiles>& entries = list->entries;
  // Windows would read or write a device under these names: refused before any is touched.
  CheckWindowsName(output_path);
  CheckWindowsName(list->HeaderPath());
  for (const auto& entry : entries) CheckWindowsName(list->PartPath(entry));

  // Measures exactly the files the run reads, before the output is touched.
  const std::string header_path = list->HeaderPath();
  const std::uint64_t header_size = FileSize(header_path);
  std::uint64_t total_size = header_size;
  std::uint64_t output_size = total_size + kChecksumRecordSize;
  AssembleResult result;
  std::vector<std::uint64_t> sizes;
  sizes.reserve(entries.size());
  OverlapSweep sweep;
  for (const auto& entry : entries) {
    const std::uint64_t size = FileSize(list->PartPath(entry));
    sizes.push_back(size);
    total_size += size;
    output_size += RecordTextSize(size);
    // An address that is no number fails where the run reaches it, not here.
    const std::optional<std::uint32_t> address = ListedAddressValue(entry.Address);
    if (address && *address + size > kAddressSpace) {
      result.wraps.push_back({entry.Number, *address, size});
    }
    // Entries are written in list order, each over what those before it wrote.
    if (address) sweep.Add(static_cast<unsigned>(sizes.size() - 1), *address, *address + size);
  }
  result.overlaps = sweep.Finish([&entries](unsigned entry) { return entries[entry].Number; });
  if (!entries.empty()) output_size += (entries.size() - 1) * kGroupEndRecordSize;
  result.output_path = output_path;
  if (options.strict && !Warnings(result).empty()) return result;
  InputFile header(header_path);
  // Written aside and renamed in at the end, so a failure never harms an earlier output.
  TempFile output(result.output_path);
  BufferedWriter& out = output.writer();
  // One allocation up front spares the file system most of its per-block work.
  out.Preallocate(output_size);

  // Every read starts at a multiple of kBlockSize, so an aligned block keeps reads fast.
  const AlignedBuffer storage = MakeAlignedBuffer(kBlockSize);
  auto* const block = reinterpret_cast<std::uint8_t*>(storage.get());
  std::uint32_t running_sum = 0;
  {
    MeasuredPart reading(header, header_size, list_path);
    for (std::size_t got; (got = reading.Read(block, kBlockSize)) > 0;) {
      AppendSummed(out, std::string_view(reinterpret_cast<const char*>(block), got), running_sum);
      out.Commit();
    }
  }
  header.Close();

  ProgressMeter meter(total_size, progress);
  std::uint64_t data_done = 0;
  const TFiles* previous = nullptr;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TFiles& entry = entries[i];
    if (previous) AppendSummed(out, FormGroupEndRecord(previous->EntryAddress), running_sum);
    previous = &entry;

    InputFile part(list->PartPath(entry));
    MeasuredPart reading(part, sizes[i], list_path);
    std::size_t got = reading.Read(block, kBlockSize);
    // An empty group without an address line comes back as it was split.
    std::uint32_t address = 0;
    if (!(entry.Address.empty() && got == 0)) address = ParseListedAddress(entry.Address) - 64;
    AppendSummed(out, kGroupStartRecord, running_sum);

    while (got > 0) {
      for (std::size_t offset = 0; offset < got; offset += kMaxRecordData) {
        const std::size_t size = got - offset < kMaxRecordData ? got - offset : kMaxRecordData;
        address += 64;
        char* record = out.Reserve(kMaxDataRecordSize);
        out.Advance(FormDataRecord(address, block + offset, size, record, running_sum));
        // Nothing of a temporary output is kept on failure, so every record may go out.
        out.Commit();
        data_done += size;
        meter.UpdateThrough(data_done);
      }
      got = reading.Read(block, kBlockSize);
    }
  }

  out.Append(FormChecksumRecord(running_sum));
  output.Commit();
  result.written = true;
  if (message) message(kCompleted);
  meter.Send(0);
  return result;
}

}  // namespace vexmora
