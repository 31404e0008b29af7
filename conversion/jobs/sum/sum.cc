// The sum job: part by part, a large file's parts each read from its own place at once, else
// the split's reading with each part's bytes digested in place of written; over a range, the
// image read by address as export reads it.
#include "conversion/jobs/sum.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/io/paths.h"
#include "conversion/digest/digest.h"
#include "conversion/jobs/sum/digest_lanes.h"
#include "conversion/jobs/sum/part_digests.h"
#include "conversion/jobs/sum/stretch_sums.h"
#include "conversion/reading/flash_input.h"
#include "conversion/reading/group_reading.h"
#include "conversion/reading/image_reader.h"
#include "conversion/reading/inspect.h"

namespace vexmora {
namespace sum_internal {

// From the lowest address of the part's S3 data to its highest.
AddressRange SpanOf(const PartSummary& part) {
  AddressRange span;
  for (const DataRun& run : part.runs) {
    if (run.kind != '3' || run.bytes() == 0) continue;
    span = span.empty() ? run.range() : AddressRange{std::min(span.first, run.range().first), std::max(span.end, run.end)};
  }
  return span;
}

// In one reading, as the split reads: each part's bytes digested by the lanes as they come.
void SumPartsInTurn(const std::string& path, const ProgressSink& progress, const SumOptions& options, SumResult& result) {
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

// A text at least this long, of no more stretches than this, on a machine of at least this
// many cores, has its parts read each from its own place; else one reading is quicker.
constexpr std::uint64_t kStretchedText = std::uint64_t{8} << 20;
constexpr std::size_t kMostStretches = 256;
constexpr unsigned kStretchedCores = 4;

// The stretches between `bounds` digested by `threads` threads, each taking the next.
std::vector<std::optional<StretchSum>> SumStretches(const std::string& path, const std::vector<std::uint64_t>& bounds,
                                                    std::span<const Algorithm> algorithms, std::size_t threads) {
  std::vector<std::optional<StretchSum>> sums(bounds.size() - 1);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < sums.size();) {
        // A stretch that fails is read again in the one reading, which says why.
        try {
          sums[k] = SumStretch(path, bounds[k], bounds[k + 1], algorithms);
        } catch (...) {
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return sums;
}

// The sum of the stretches from bounds[first] to bounds[last]: of the one that holds bytes
// (the others give none); nothing where two hold bytes or one failed.
std::optional<StretchSum> Joined(const std::vector<std::optional<StretchSum>>& sums, std::size_t first, std::size_t last) {
  std::optional<StretchSum> joined;
  for (std::size_t k = first; k < last; ++k) {
    if (!sums[k]) return std::nullopt;
    if (sums[k]->bytes == 0 && joined) continue;
    if (joined && joined->bytes > 0) return std::nullopt;
    joined = sums[k];
  }
  return joined;
}

// Each part read from its own place, beside the reading that finds the parts: the stretches
// between the lines that start with "S0", searched first, are digested at once, and each part
// takes the sums of the stretches it is made of. False, with nothing taken, for a file that
// is not read that way, or whose parts the stretches do not make up exactly: the reading in
// turn sums those, and says a failure as the split does.
bool SumPartsAtOnce(const std::string& path, const ProgressSink& progress, const SumOptions& options, SumResult& result) {
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
  const FlashInput input(path);
  const bool worth_it = options.workers == 0 && cores >= kStretchedCores && input.text_size() >= kStretchedText;
  if (options.parts_apart == SumOptions::Apart::kNever || (options.parts_apart == SumOptions::Apart::kAuto && !worth_it)) {
    return false;
  }
  std::vector<std::uint64_t> bounds = FindGroupStarts(path, kHeaderSize, input.size, std::min(cores, 8u));
  if (bounds.size() + 1 > kMostStretches) return false;
  bounds.insert(bounds.begin(), kHeaderSize);
  bounds.push_back(input.size);

  // A thread reads and decodes each stretch, and each algorithm has a thread of its own.
  const std::size_t threads = std::max<std::size_t>(1, (cores - 1) / (1 + result.algorithms.size()));
  std::vector<std::optional<StretchSum>> sums;
  std::thread stretches([&] { sums = SumStretches(path, bounds, result.algorithms, threads); });
  PartPlan plan;
  try {
    plan = PlanParts(path, progress, options.reading);
  } catch (...) {
    stretches.join();
    throw;
  }
  stretches.join();
  if (plan.summary.records_not_hex.lines > 0) return false;

  std::vector<PartSum> parts;
  const auto index = [&bounds](std::uint64_t offset) -> std::optional<std::size_t> {
    const auto found = std::lower_bound(bounds.begin(), bounds.end(), offset);
    if (found == bounds.end() || *found != offset) return std::nullopt;
    return static_cast<std::size_t>(found - bounds.begin());
  };
  for (std::size_t p = 0; p < plan.summary.parts.size(); ++p) {
    const PartSummary& part = plan.summary.parts[p];
    const std::optional<std::size_t> first = index(p == 0 ? kHeaderSize : plan.part_offsets[p - 1]);
    const std::optional<std::size_t> last = index(p + 1 < plan.summary.parts.size() ? plan.part_offsets[p] : input.size);
    if (!first || !last) return false;
    std::optional<StretchSum> sum = Joined(sums, *first, *last);
    // Bytes other than the reading counted: the file changed, or the stretch is not the part.
    if (!sum || sum->bytes != part.data_bytes) return false;
    parts.push_back({part.number, SpanOf(part), sum->bytes, std::move(sum->values)});
  }
  const std::span<const std::uint8_t> header(reinterpret_cast<const std::uint8_t*>(input.header.get()), kHeaderSize);
  PartSum header_sum{0, {}, kHeaderSize, {}};
  for (const Algorithm algorithm : result.algorithms) header_sum.values.push_back(DigestOf(algorithm, header));
  result.parts.push_back(std::move(header_sum));
  for (PartSum& part : parts) result.parts.push_back(std::move(part));
  result.summary = std::move(plan.summary);
  result.parts_apart = true;
  if (progress) progress(100);
  return true;
}

void SumParts(const std::string& path, const ProgressSink& progress, const SumOptions& options, SumResult& result) {
  if (!SumPartsAtOnce(path, progress, options, result)) SumPartsInTurn(path, progress, options, result);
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
