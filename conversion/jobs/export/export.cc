// The export job: a first reading finds the runs and what the split would warn of, a
// second reads the image in address order into the format asked for.
#include "conversion/jobs/export.h"

#include <algorithm>
#include <memory>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/record_types.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/export/image_text.h"
#include "conversion/jobs/export/one_pass.h"
#include "conversion/reading/image_reader.h"
#include "conversion/reading/inspect.h"

namespace vexmora {
namespace export_internal {

// The entry address of the file's last entry record, where its field is a number.
std::optional<std::uint32_t> EntryAddress(const FlashSummary& summary) {
  const std::optional<EntryRecord>& entry = summary.other.last_entry;
  std::uint32_t value = 0;
  // A field whose length is not what the record type calls for counts as no entry address, as does
  // one with a character that is no hex digit.
  if (!entry || entry->address.size() != AddressDigitsOf(entry->type) || !ParseHexDigits(entry->address, value)) {
    return std::nullopt;
  }
  return value;
}

std::string FormatName(ImageFormat format, char data_type) {
  if (format == ImageFormat::kIhex) return "Intel HEX";
  return std::string("S") + data_type + " records";
}

// Standard output has no folder to claim. An output beside the input gives that folder two claims,
// one to read and one to write.
std::vector<FolderClaim> FoldersUsed(const std::string& path, const ExportOptions& options) {
  std::vector<FolderClaim> claims = {{FolderOf(path), FolderUse::kRead}};
  for (const std::string* out : {&options.output_path, &options.header_path}) {
    if (!out->empty() && !IsStandardOutput(*out)) claims.push_back({FolderOf(*out), FolderUse::kWrite});
  }
  return claims;
}

// Path, sink and options are held by reference and must outlive the object, and Run moves result_
// out, so one object serves one call. The two half sinks capture `this`: a copy would report
// through the original.
class Export {
 public:
  Export(const std::string& path, const ProgressSink& progress, const ExportOptions& options)
      : path_(path),
        progress_(progress),
        options_(options),
        first_half_([this](int percent) { Send(percent / 2); }),
        second_half_([this](int percent) { Send(50 + percent / 2); }) {}

  ExportResult Run() {
    CheckWindowsName(options_.output_path);
    if (!options_.header_path.empty()) CheckWindowsName(options_.header_path);
    // Written as it is read where the records ascend; else read again by address.
    ImageScan scan(path_, first_half_, options_.reading);
    OnePass one(options_);
    while (scan.Step()) one.Take(scan.queue());
    // Without `end`, Take leaves less than 1 MiB waiting in the queue, so the rest goes out here.
    one.Take(scan.queue(), true);
    ImagePlan plan = scan.Finish();
    result_.summary = std::move(plan.summary);
    // A strict job with a warning leaves before either Commit, with the summary filled in and
    // `written` not set here.
    if (options_.strict && !Warnings(result_.summary).empty()) return std::move(result_);
    // Finish may be asked only once the scan has taken the whole image. It still refuses S-records
    // that a narrower type holds: an image ending at 7FFF calls for S1, while the single pass
    // wrote S3, so the image is read again.
    if (scan.whole() && one.Finish(EntryAddress(result_.summary), result_)) {
      Commit(one.output(), scan.header());
    } else {
      // The scan may have stopped being whole with a temporary for the same output path still
      // open; it goes before Write makes its own.
      one.Drop();
      ImageReader image(path_, RunPlaces(result_.summary), plan.run_offsets, options_.reading.buffer_size,
                        options_.range.value_or(kAnyAddress));
      // Measure settles the data type, record size, entry address and span that MakeOut hands to
      // the writer, so it has to come before Write.
      Measure(image);
      Write(image, scan.header());
    }
    result_.written = true;
    Send(100);
    return std::move(result_);
  }

 private:
  void Send(int percent) {
    // sent_ starts at -1 so that 0 is reported too. Halved percents repeat, 40 and 41 both giving
    // 20, and the repeat is dropped.
    if (progress_ && percent != sent_) progress_(sent_ = percent);
  }

  // What the image holds of the range, and how the output will write it.
  void Measure(const ImageReader& image) {
    const auto& segments = image.segments();
    for (const ImageReader::Segment& segment : segments) result_.image_bytes += segment.range.size();
    AddressRange held;
    // Taking the first start and the last end relies on the segments being in ascending order;
    // gaps between them count in `held` but not in image_bytes.
    if (!segments.empty()) held = {segments.front().range.first, segments.back().range.end};
    if (held.end > kAddressSpace) {
      throw FileError("the records write " + Counted(held.end - kAddressSpace, "byte", "bytes") +
                          " past FFFFFFFF, where no format's address reaches; --range can leave them out",
                      path_);
    }
    result_.entry_address = EntryAddress(result_.summary);
    // The entry address counts as well, since the termination record has the width of the data
    // records: bytes up to 7FFF with an entry at 12000 make S2 records closed by an S8.
    const std::uint64_t highest = std::max<std::uint64_t>(held.empty() ? 0 : held.last(), result_.entry_address.value_or(0));
    result_.data_type = DataTypeFor(highest);
    result_.span = held;
    if (options_.format == ImageFormat::kBinary) MeasureBinary(held);
    MeasureRecords();
  }

  void MeasureBinary(AddressRange held) {
    result_.span = options_.range.value_or(held);
    // With a range given, the fill also covers what lies before the first byte and after the last.
    // A span of 4,096 bytes holding 3,000 of the image takes 1,096 of fill.
    result_.fill_bytes = result_.span.size() - result_.image_bytes;
    if (!options_.range && result_.fill_bytes > kMaxUnaskedFill) {
      throw FileError("the image spans " + HexDigits(held.first, 8) + "-" + HexDigits(held.last(), 8) +
                          ": as a raw binary that is " + Grouped(result_.fill_bytes) +
                          " bytes of fill; give --range FIRST-LAST to write it all the same",
                      path_);
    }
  }

  void MeasureRecords() {
    if (options_.format == ImageFormat::kBinary) return;
    result_.record_size = RecordSizeOf(options_);
    // The limit depends on the data type chosen just before: 252 data bytes fit an S1 record, but
    // an S3 record takes only 250.
    const std::size_t most = MaxExportRecordSize(options_.format, result_.data_type);
    if (result_.record_size > most) {
      throw FileError(FormatName(options_.format, result_.data_type) + " hold at most " + std::to_string(most) +
                          " data bytes, not " + std::to_string(result_.record_size),
                      path_);
    }
  }

  std::unique_ptr<ImageOut> MakeOut(BufferedWriter& out) const {
    switch (options_.format) {
      case ImageFormat::kSrec:
        return std::make_unique<SrecOut>(out, result_.record_size, result_.data_type, result_.entry_address);
      case ImageFormat::kIhex:
        return std::make_unique<IhexOut>(out, result_.record_size, result_.entry_address);
      case ImageFormat::kBinary:
        break;
    }
    return std::make_unique<BinaryOut>(out, result_.span, options_.fill);
  }

  void Write(ImageReader& image, const char* header) {
    // Written aside and put in place once whole, as every job's outputs.
    TempFile output(options_.output_path);
    const std::unique_ptr<ImageOut> out = MakeOut(output.writer());
    ProgressMeter meter(result_.image_bytes, second_half_);
    meter.Send(0);
    std::uint64_t done = 0;
    for (ImageQueue& queue = image.queue(); image.Fill();) {
      // A copy, because the size is still needed for the meter after Drop has taken the stretch
      // off the queue.
      const ImageQueue::Stretch stretch = queue.front();
      out->Bytes(stretch.address, queue.data(), stretch.size);
      queue.Drop(stretch.size);
      meter.Update(done += stretch.size);
    }
    out->End();
    // Read after End, which flushes and counts a last record that was still short.
    result_.records = out->records();
    Commit(output, header);
  }

  // The output put in place, and then the header block (as the reading read it) beside it
  // where it is asked for.
  void Commit(TempFile& output, const char* header_block) const {
    std::unique_ptr<TempFile> header;
    if (!options_.header_path.empty()) {
      // The header's temporary is made and filled before either Commit, so a failure to make it
      // leaves the main output uncommitted too.
      header = std::make_unique<TempFile>(options_.header_path);
      header->writer().Append(header_block, kHeaderSize);
    }
    output.Commit();
    if (header) header->Commit();
  }

  const std::string& path_;
  const ProgressSink& progress_;
  const ExportOptions& options_;
  const ProgressSink first_half_;
  const ProgressSink second_half_;
  int sent_ = -1;
  ExportResult result_;
};

}  // namespace export_internal

std::size_t MaxExportRecordSize(ImageFormat format, char data_type) {
  // A record's count byte counts its address, data and checksum bytes.
  if (format == ImageFormat::kSrec) return 255 - AddressDigitsOf(data_type) / 2 - 1;
  // An Intel HEX count byte counts the data bytes alone, so its full range is theirs.
  return 255;
}

ExportResult ExportFlashFile(const std::string& path, const ProgressSink& progress, const ExportOptions& options) {
  // Held until Run has returned, so the claims cover both readings and the commits.
  const FolderLocks locks(export_internal::FoldersUsed(path, options), options.waiting);
  return export_internal::Export(path, progress, options).Run();
}

}  // namespace vexmora
