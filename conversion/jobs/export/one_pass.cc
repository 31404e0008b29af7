#include "conversion/jobs/export/one_pass.h"

#include <algorithm>

#include "conversion/format/records.h"
#include "conversion/reading/image_reader.h"

namespace vexmora::export_internal {
namespace {

// S3 for a start, since the records' highest address is known only at the end; an image
// that S1 or S2 records hold is read again.
constexpr char kDataType = '3';

}  // namespace

OnePass::OnePass(const ExportOptions& options) : options_(options) {
  const std::size_t record_size = RecordSizeOf(options);
  if (options.format != ImageFormat::kBinary && record_size > MaxExportRecordSize(options.format, kDataType)) return;
  output_ = std::make_unique<TempFile>(options.output_path);
  BufferedWriter& writer = output_->writer();
  if (options.format == ImageFormat::kSrec) {
    out_ = std::make_unique<SrecOut>(writer, record_size, kDataType, std::nullopt);
  } else if (options.format == ImageFormat::kIhex) {
    out_ = std::make_unique<IhexOut>(writer, record_size, std::nullopt);
  } else if (options.range) {
    // With a range asked for, the binary starts there; else at the first byte.
    StartBinary(options.range->first);
  }
}

void OnePass::Take(ImageQueue& queue, bool end) {
  // Large pieces, so that a raw binary goes out in few writes straight from the queue.
  constexpr std::size_t kGathered = std::size_t{1} << 20;
  if (!end && queue.size() < kGathered) return;
  const AddressRange within = options_.range.value_or(kAnyAddress);
  for (; !queue.empty(); queue.Drop(queue.front().size)) {
    if (!writing()) continue;
    const ImageQueue::Stretch& stretch = queue.front();
    const AddressRange given = AddressRange::Sized(stretch.address, stretch.size).Intersection(within);
    if (given.empty()) continue;
    if (!out_) StartBinary(given.first);
    if (held_.empty()) held_ = {given.first, given.first};
    // Past what may be filled unasked: the second reading says so, with the whole span.
    if (binary_ != nullptr && !options_.range && binary_->filled() + (given.first - held_.end) > kMaxUnaskedFill) {
      Drop();
      continue;
    }
    out_->Bytes(given.first, queue.data() + (given.first - stretch.address), static_cast<std::size_t>(given.size()));
    held_.end = given.end;
    bytes_ += given.size();
  }
}

bool OnePass::Finish(std::optional<std::uint32_t> entry, ExportResult& result) {
  if (!writing()) return false;
  const std::uint64_t highest = std::max<std::uint64_t>(held_.empty() ? 0 : held_.last(), entry.value_or(0));
  if (options_.format == ImageFormat::kSrec && DataTypeFor(highest) != kDataType) {
    Drop();
    return false;
  }
  if (!out_) StartBinary(0);  // no byte of the image: an empty binary
  result.span = held_;
  if (binary_ != nullptr) {
    result.span = options_.range.value_or(held_);
    binary_->set_end(result.span.end);
  } else {
    result.record_size = RecordSizeOf(options_);
  }
  out_->set_entry(entry);
  out_->End();
  result.image_bytes = bytes_;
  result.fill_bytes = binary_ != nullptr ? binary_->filled() : 0;
  result.records = out_->records();
  result.data_type = DataTypeFor(highest);
  result.entry_address = entry;
  return true;
}

void OnePass::StartBinary(std::uint64_t first) {
  auto binary = std::make_unique<BinaryOut>(output_->writer(), AddressRange{first, first}, options_.fill);
  binary_ = binary.get();
  out_ = std::move(binary);
}

void OnePass::Drop() {
  binary_ = nullptr;
  out_.reset();
  output_.reset();
}

}  // namespace vexmora::export_internal
