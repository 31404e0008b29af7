#include "conversion/reading/inspect.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/reading/text_scan.h"
#include "conversion/reading/image_queue.h"

namespace vexmora {
namespace inspect_internal {

// One reading of a flash file by the split job's rules, into a summary.
class Inspection {
 public:
  // Where each run starts goes into `run_offsets` where it is given.
  // Where each run starts goes into `run_offsets`, and the group start line that opens each
  // part after the first into `part_offsets`, where they are given.
  Inspection(const std::string& path, const ProgressSink& progress, const ReadingOptions& options,
             std::vector<std::uint64_t>* run_offsets = nullptr, std::vector<std::uint64_t>* part_offsets = nullptr)
      : flash_(path, progress, options.buffer_size), run_offsets_(run_offsets), part_offsets_(part_offsets) {}

  FlashSummary Run() {
    flash_.meter().Send(0);
    while (Step()) {
    }
    return Finish();
  }

  // Reads the next stretch; false once the text is read.
  bool Step() {
    if (taking_) TakeRecord64Runs();
    const auto take_record = [this](const char* record, std::uint64_t line) { return TakeRecord(record, line); };
    const auto handle = [this](const LinePiece& piece, std::uint64_t line) { Handle(piece, line); };
    return flash_.scan().Step(take_record, handle);
  }

  FlashSummary Finish() {
    flash_.Finish();
    return builder_.Finish(kHeaderSize, flash_.Closing());
  }

  // From here on the image's bytes go into `image` as they are read, while the records ascend.
  void TakeImage(ImageQueue& image) {
    image_ = &image;
    taking_ = true;
  }
  bool taking() const noexcept { return taking_; }
  const char* header() const noexcept { return flash_.input().header.get(); }

 private:
  // A record of hex digits only is taken whole; any other line goes the general way, where
  // the data pairs the split would decode are looked at.
  bool TakeRecord(const char* record, std::uint64_t line) {
    const std::uint32_t address = EightHexDigitsValue(record + kAddressOffset);
    if (!taking_) {
      if (!IsHexRecord64(record)) return false;
    } else if (address < high_ || address + std::uint64_t{kMaxRecordData} > kAddressSpace) {
      if (!IsHexRecord64(record)) return false;
      StopTaking();
    } else if (!DecodeRecord64(record, image_->Add(address, kMaxRecordData, builder_.parts().number()))) {
      image_->TakeBack(kMaxRecordData);
      return false;
    } else {
      high_ = address + std::uint64_t{kMaxRecordData};
      taken_ += kMaxRecordData;
    }
    const std::uint64_t runs = builder_.parts().runs_made();
    builder_.Record64(record, address, line);
    NoteRunStart(runs, record);
    return true;
  }

  // Runs of Record64 lines that go on above the image so far, decoded many at once straight
  // into the image; the first line that is anything else is left to the scan.
  void TakeRecord64Runs() {
    constexpr std::size_t kMostRecords = 256;
    TextScan& scan = flash_.scan();
    const std::string_view window = scan.Window(kMaxDataRecordSize);
    std::size_t taken = 0;
    std::uint64_t records = 0;
    std::uint64_t char_sum = 0;
    std::size_t last_record = 0;
    while (window.size() - taken >= kMaxDataRecordSize) {
      const std::uint32_t first = EightHexDigitsValue(window.data() + taken + kAddressOffset);
      const unsigned part = builder_.parts().number();
      std::uint8_t* out = image_->Add(first, kMostRecords * kMaxRecordData, part);
      const Record64Run run = DecodeRecord64Run(window.data() + taken, window.size() - taken, kMostRecords, out);
      image_->TakeBack((kMostRecords - run.records) * kMaxRecordData);
      if (run.records == 0) break;
      if (run.first_address < high_) {
        // Left to the record by record way, which stops taking the image there.
        image_->TakeBack(run.records * kMaxRecordData);
        break;
      }
      const std::uint64_t runs = builder_.parts().runs_made();
      builder_.Records64(window.data() + taken, run.first_address, run.records, scan.line() + records + 1);
      NoteRunStart(runs, window.data() + taken);
      high_ = run.first_address + run.records * std::uint64_t{kMaxRecordData};
      taken_ += run.records * kMaxRecordData;
      last_record = taken + run.last;
      records += run.records;
      char_sum += run.char_sum;
      taken += run.length;
    }
    if (records > 0) scan.Took(taken, records, char_sum, window.data() + last_record);
  }

  // The image is not taken in this reading: its records do not ascend, or a line is one
  // whose bytes only the second reading places.
  void StopTaking() {
    if (!taking_) return;
    taking_ = false;
    image_->Clear();
  }

  // A data record read the general way, for the image: its bytes taken as they come where
  // its address is a number and the records so far ascend.
  void StartImageLine(const LinePiece& piece) {
    image_type_ = DataRecordType(flash_.scan().line_head().head());
    if (image_type_ == 0) return;
    std::uint32_t address = 0;
    if (!DataRecordAddress(flash_.scan().line_head().head(), image_type_, address) || address < high_) {
      StopTaking();
      return;
    }
    image_address_ = address;
    image_pairs_.Reset(DataOffsetOf(image_type_));
    (void)piece;
  }

  void EndImageLine(const LineHead& head) {
    if (image_type_ == 0 || !taking_) return;
    const std::uint64_t bytes = DataByteCount(head.length(), image_type_);
    // The bytes the records' runs count, no more and no fewer, else the second reading places them.
    if ((head.length() % 2 == 1 && bytes > 0) || image_address_ + bytes > kAddressSpace) {
      StopTaking();
      return;
    }
    high_ = image_address_ + bytes;
    taken_ += bytes;
  }

  void AppendImagePairs(const char* hex, std::size_t pairs) {
    if (!taking_ || pairs == 0) return;
    if (!AllHexDigits(hex, 2 * pairs)) {
      StopTaking();
      return;
    }
    DecodeHexPairs(hex, pairs, image_->Add(image_address_ + image_line_bytes_, pairs, builder_.parts().number()));
    image_line_bytes_ += pairs;
  }

  void Handle(const LinePiece& piece, std::uint64_t line) {
    if (piece.starts_line) {
      if (run_offsets_ != nullptr || part_offsets_ != nullptr) line_offset_ = flash_.scan().OffsetOf(piece.text.data());
      pairs_.Reset();
      pairs_hex_ = true;
      start_record_.clear();
      image_type_ = 0;
      image_line_bytes_ = 0;
      if (taking_) StartImageLine(piece);
    }
    const LineHead& head = flash_.scan().line_head();
    const RecordKind kind = head.kind();
    if (taking_ && image_type_ != 0) image_pairs_.Feed(piece.text);
    if (piece.ends_line) EndImageLine(head);
    if (kind == RecordKind::kGroupStart) KeepStartRecord(piece.text);
    if (kind != RecordKind::kData) {
      if (!piece.ends_line) return;
      Line(head, line);
      if (kind == RecordKind::kGroupStart) {
        const bool whole = start_record_.size() <= kKeptStartRecord;
        if (!whole) start_record_.resize(kKeptStartRecord);
        builder_.GroupStartText(start_record_, whole, line);
      }
      return;
    }
    pairs_.Feed(piece.text);
    if (!piece.ends_line) return;
    if (!pairs_hex_) builder_.DataPairNotHex(line);
    Line(head, line);
  }

  // A whole line for the summary; a run it begins starts where the line does.
  void Line(const LineHead& head, std::uint64_t line) {
    const std::uint64_t runs = builder_.parts().runs_made();
    const PartChange change = builder_.Line(head, line);
    if (run_offsets_ != nullptr && builder_.parts().runs_made() > runs) run_offsets_->push_back(line_offset_);
    if (part_offsets_ != nullptr && change == PartChange::kNextPart) part_offsets_->push_back(line_offset_);
  }

  // A run begun by the record at `record` in the read buffer.
  void NoteRunStart(std::uint64_t runs_before, const char* record) {
    if (run_offsets_ != nullptr && builder_.parts().runs_made() > runs_before) {
      run_offsets_->push_back(flash_.scan().OffsetOf(record));
    }
  }

  // A group start record's line, as much of it as is kept and a character more.
  void KeepStartRecord(std::string_view text) {
    if (start_record_.size() > kKeptStartRecord) return;
    start_record_.append(text.substr(0, kKeptStartRecord + 1 - start_record_.size()));
  }

  void AppendPairs(const char* hex, std::size_t pairs) {
    if (pairs_hex_ && !AllHexDigits(hex, 2 * pairs)) pairs_hex_ = false;
  }

  FlashReading flash_;
  SummaryBuilder builder_{RunsKept::kAll};
  bool pairs_hex_ = true;  // the data pairs of the line so far
  HexPairStream<PairsTo<&Inspection::AppendPairs>> pairs_{{this}};
  std::string start_record_;
  std::vector<std::uint64_t>* run_offsets_;
  std::vector<std::uint64_t>* part_offsets_;
  std::uint64_t line_offset_ = 0;  // of the line being read

  // The image as it is read, while taking_.
  ImageQueue* image_ = nullptr;
  bool taking_ = false;
  std::uint64_t high_ = 0;   // the end of the bytes taken so far
  std::uint64_t taken_ = 0;  // bytes taken
  char image_type_ = 0;      // of the data record being read the general way; 0 for another line
  std::uint64_t image_address_ = 0;
  std::uint64_t image_line_bytes_ = 0;
  HexPairStream<PairsTo<&Inspection::AppendImagePairs>> image_pairs_{{this}};

 public:
  std::uint64_t taken() const noexcept { return taken_; }
};

}  // namespace inspect_internal

ImagePlan PlanImage(const std::string& path, const ProgressSink& progress, const ReadingOptions& options) {
  ImagePlan plan;
  plan.summary = inspect_internal::Inspection(path, progress, options, &plan.run_offsets).Run();
  return plan;
}

PartPlan PlanParts(const std::string& path, const ProgressSink& progress, const ReadingOptions& options) {
  PartPlan plan;
  plan.summary = inspect_internal::Inspection(path, progress, options, nullptr, &plan.part_offsets).Run();
  return plan;
}

ImageScan::ImageScan(const std::string& path, const ProgressSink& progress, const ReadingOptions& options)
    : progress_(progress),
      inspection_(std::make_unique<inspect_internal::Inspection>(path, progress_, options, &plan_.run_offsets)) {
  inspection_->TakeImage(queue_);
}

ImageScan::~ImageScan() = default;

bool ImageScan::Step() { return inspection_->Step(); }
bool ImageScan::taking() const noexcept { return inspection_->taking(); }
const char* ImageScan::header() const noexcept { return inspection_->header(); }

ImagePlan ImageScan::Finish() {
  plan_.summary = inspection_->Finish();
  // Every byte of every run taken, else the second reading places them.
  std::uint64_t bytes = 0;
  for (const PartSummary& part : plan_.summary.parts) {
    for (const DataRun& run : part.runs) bytes += run.bytes();
  }
  if (bytes != inspection_->taken()) whole_ = false;
  whole_ = whole_ && inspection_->taking();
  return std::move(plan_);
}

FlashSummary InspectFlashFile(const std::string& path, const ProgressSink& progress,
                              const ReadingOptions& options) {
  return inspect_internal::Inspection(path, progress, options).Run();
}

}  // namespace vexmora
