#include "conversion/jobs/sum/stretch_sums.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "conversion/format/flash_file.h"
#include "conversion/io/files.h"
#include "conversion/io/line_reader.h"
#include "conversion/jobs/sum/digest_lanes.h"
#include "conversion/jobs/sum/part_digests.h"
#include "conversion/reading/group_reading.h"

namespace vexmora::sum_internal {
namespace {

constexpr std::size_t kSearchPiece = std::size_t{256} << 10;
constexpr std::size_t kStretchBuffer = std::size_t{256} << 10;
// A stretch's lanes hold little: many stretches are read at once.
constexpr DigestPool kStretchPool{std::size_t{256} << 10, 4};

// The "S0" line starts in [first, end): positions whose byte before is a line end. Pieces
// overlap by two bytes, so each position is seen with the bytes on both sides of it.
std::vector<std::uint64_t> SearchSlice(const std::string& path, std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint64_t> found;
  InputFile file(path);
  const auto buffer = std::make_unique_for_overwrite<char[]>(kSearchPiece);
  const char* const text = buffer.get();
  // text[0] is the byte at `at`, the one before the first position the piece looks at.
  for (std::uint64_t at = first - 1; at + 1 < end;) {
    file.Seek(at);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSearchPiece, end + 1 - at));
    const std::size_t got = file.Read(buffer.get(), want);
    if (got < 3) break;
    for (const char* s = text + 1; (s = static_cast<const char*>(std::memchr(s, 'S', text + got - 1 - s))) != nullptr; ++s) {
      if (s[1] == '0' && (s[-1] == '\n' || s[-1] == '\r')) found.push_back(at + static_cast<std::uint64_t>(s - text));
    }
    if (got < want) break;
    at += got - 2;
  }
  return found;
}

}  // namespace

std::vector<std::uint64_t> FindGroupStarts(const std::string& path, std::uint64_t first, std::uint64_t end,
                                           std::size_t threads) {
  // A line that starts the text starts with no line end before it.
  std::vector<std::uint64_t> starts;
  if (first >= end) return starts;
  threads = std::max<std::size_t>(1, std::min<std::size_t>(threads, (end - first) / kSearchPiece + 1));
  std::vector<std::vector<std::uint64_t>> found(threads);
  std::vector<std::exception_ptr> failures(threads);
  std::vector<std::thread> workers;
  const std::uint64_t slice = (end - first + threads - 1) / threads;
  for (std::size_t i = 0; i < threads; ++i) {
    const std::uint64_t from = first + i * slice;
    const std::uint64_t to = std::min(end, from + slice);
    // The first slice's first byte has no byte before it here: it starts a line of its own.
    workers.emplace_back([&, i, from, to] {
      try {
        found[i] = SearchSlice(path, std::max<std::uint64_t>(from, first + 1), to);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (const auto& slice_starts : found) starts.insert(starts.end(), slice_starts.begin(), slice_starts.end());
  return starts;
}

StretchSum SumStretch(const std::string& path, std::uint64_t first, std::uint64_t end,
                      std::span<const Algorithm> algorithms) {
  InputFile file(path);
  file.Seek(first);
  LineReader reader(file, kStretchBuffer);
  DigestLanes lanes(algorithms, algorithms.size(), kStretchPool);
  std::vector<std::uint64_t> sizes;
  PartDigests out(lanes, sizes);
  out.Open({});
  const auto next = [&reader](LinePiece& piece) { return reader.Next(piece); };
  while (!reader.AtEnd()) {
    const std::uint64_t at = reader.NextLineOffset();
    if (at >= end) break;
    // Runs of Record64 lines in place, none past the stretch.
    const std::string_view window = reader.Window(kMaxDataRecordSize);
    if (window.size() >= kMaxDataRecordSize) {
      const Record64Run run = out.AppendRecord64Run(window.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), end - at))));
      if (run.records > 0) {
        reader.Consume(run.length);
        continue;
      }
    }
    LinePiece piece;
    if (!reader.Next(piece)) break;
    if (KindOfLine(piece.text) == RecordKind::kData) AppendDataLine(piece, out, next);
    while (!piece.ends_line && reader.Next(piece)) {
    }
  }
  StretchSum sum;
  sum.bytes = sizes.front();
  sum.values = std::move(lanes.Finish().front());
  return sum;
}

}  // namespace vexmora::sum_internal
