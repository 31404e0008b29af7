// The sum job: part by part, the split's reading with each part's bytes digested in place of
// written; over a range, the image read by address as export reads it.
#include "conversion/jobs/sum.h"

#include <algorithm>

#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/io/paths.h"
#include "conversion/jobs/sum/digest_lanes.h"
#include "conversion/reading/group_reading.h"
#include "conversion/reading/image_reader.h"
#include "conversion/reading/inspect.h"

namespace vexmora {
namespace sum_internal {

// Each part's data bytes, as the split would write them, into a stream of the lanes.
class PartDigests {
 public:
  PartDigests(DigestLanes& lanes, std::vector<std::uint64_t>& sizes) : lanes_(lanes), sizes_(sizes) {}

  void Open(const std::string&) {
    lanes_.Open();
    sizes_.push_back(0);
  }
  void FirstData(const std::string&) {}
  void Close(const std::string&) {}
  void AppendPairs(const char* hex, std::size_t pairs) {
    while (pairs > 0) {
      const std::span<std::uint8_t> room = lanes_.Room();
      const std::size_t chunk = std::min(pairs, room.size());
      DecodeHexPairs(hex, chunk, room.data());
      lanes_.Advance(chunk);
      sizes_.back() += chunk;
      hex += 2 * chunk;
      pairs -= chunk;
    }
  }
  void RecordTaken() {}
  // As many as the block has room for; a record that would not fit goes the general way.
  Record64Run AppendRecord64Run(std::string_view text) {
    const std::span<std::uint8_t> room = lanes_.Room();
    const std::size_t most = room.size() / kMaxRecordData;
    if (most == 0) return {};
    const Record64Run run = DecodeRecord64Run(text.data(), text.size(), most, room.data());
    lanes_.Advance(run.records * kMaxRecordData);
    sizes_.back() += run.records * kMaxRecordData;
    return run;
  }
  void Abandon() noexcept {}

 private:
  DigestLanes& lanes_;
  std::vector<std::uint64_t>& sizes_;
};

// From the lowest address of the part's S3 data to its highest.
AddressRange SpanOf(const PartSummary& part) {
  AddressRange span;
  for (const DataRun& run : part.runs) {
    if (run.kind != '3' || run.bytes() == 0) continue;
    span = span.empty() ? run.range() : AddressRange{std::min(span.first, run.range().first), std::max(span.end, run.end)};
  }
  return span;
}

void SumParts(const std::string& path, const ProgressSink& progress, const SumOptions& options, SumResult& result) {
  FlashReading flash(path, progress, options.reading.buffer_size);
  DigestLanes lanes(result.algorithms, options.workers == 0 ? DigestWorkers(result.algorithms.size()) : options.workers);
  // The header block is the first stream, in the first block's room.
  lanes.Open();
  std::copy_n(reinterpret_cast<const std::uint8_t*>(flash.input().header.get()), kHeaderSize, lanes.Room().data());
  lanes.Advance(kHeaderSize);

  std::vector<std::uint64_t> sizes = {kHeaderSize};
  PartDigests parts(lanes, sizes);
  result.summary = GroupReading<PartDigests>(flash, parts, RunsKept::kAll).Read();
  std::vector<std::vector<DigestValue>> values = lanes.Finish();
  result.parts.push_back({0, {}, kHeaderSize, std::move(values[0])});
  for (std::size_t i = 0; i < result.summary.parts.size(); ++i) {
    const PartSummary& part = result.summary.parts[i];
    result.parts.push_back({part.number, SpanOf(part), sizes[i + 1], std::move(values[i + 1])});
  }
  flash.meter().Send(100);
}

void SumRange(const std::string& path, const ProgressSink& progress, const SumOptions& options, SumResult& result) {
  const AddressRange range = *options.range;
  // The first reading is the first half of the job, the image the second.
  const ProgressSink first_half = [&progress](int percent) {
    if (progress) progress(percent / 2);
  };
  const ProgressSink second_half = [&progress](int percent) {
    if (progress) progress(50 + percent / 2);
  };
  ProgressMeter second(range.size(), second_half);
  ImagePlan plan = PlanImage(path, first_half, options.reading);
  result.summary = std::move(plan.summary);
  ImageReader image(path, RunPlaces(result.summary), plan.run_offsets, options.reading.buffer_size, range);
  DigestLanes lanes(result.algorithms, options.workers == 0 ? DigestWorkers(result.algorithms.size()) : options.workers);
  lanes.Open();
  RangeSum sum;
  sum.range = range;
  sum.fill = options.fill;
  std::uint64_t next = range.first;
  second.Send(0);
  for (ImageQueue& queue = image.queue(); image.Fill();) {
    const ImageQueue::Stretch stretch = queue.front();
    lanes.Fill(options.fill, stretch.address - next);
    for (std::size_t done = 0; done < stretch.size;) {
      const std::span<std::uint8_t> room = lanes.Room();
      const std::size_t chunk = std::min(stretch.size - done, room.size());
      std::copy_n(queue.data() + done, chunk, room.data());
      lanes.Advance(chunk);
      done += chunk;
    }
    queue.Drop(stretch.size);
    sum.image_bytes += stretch.size;
    next = stretch.address + stretch.size;
    second.Update(next - range.first);
  }
  lanes.Fill(options.fill, range.end - next);
  sum.values = std::move(lanes.Finish().front());
  result.range = std::move(sum);
  second.Update(range.size());
}

}  // namespace sum_internal

SumResult SumFlashFile(const std::string& path, const ProgressSink& progress, const SumOptions& options) {
  const FolderLocks locks({{FolderOf(path), FolderUse::kRead}}, options.waiting);
  SumResult result;
  if (options.algorithms.empty()) {
    result.algorithms.assign(std::begin(kDefaultSumAlgorithms), std::end(kDefaultSumAlgorithms));
  } else {
    result.algorithms = options.algorithms;
  }
  if (options.range) {
    sum_internal::SumRange(path, progress, options, result);
  } else {
    sum_internal::SumParts(path, progress, options, result);
  }
  return result;
}

}  // namespace vexmora
