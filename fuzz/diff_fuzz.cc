// diff on a flash file and a second one made from it (the same, other line ends, a byte
// changed, added or removed, lower case, another text, another header), checked against
// the split job's parts of both compared byte by byte.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/audit.h"
#include "conversion/diff.h"
#include "conversion/file_io.h"
#include "conversion/split.h"
#include "fuzz_util.h"

namespace vexmora::fuzz {
namespace {

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The record text as the line rules read it: up to and with the first 0x1A.
std::string_view ReadText(std::string_view flash) {
  const std::string_view text = flash.substr(kHeaderSize);
  const auto end = text.find('\x1A');
  return end == std::string_view::npos ? text : text.substr(0, end + 1);
}

struct Split {
  std::optional<std::string> error;
  std::vector<std::string> data;  // part 1 first
  std::vector<std::string> addresses;
};

Split SplitOf(const std::string& path, const std::string& folder) {
  Split split;
  try {
    SplitOptions options;
    options.output_folder = folder;
    const SplitResult result = ExtractBinFiles(path, nullptr, nullptr, options);
    for (std::size_t i = 1; i < result.parts.size(); ++i) {
      split.data.push_back(ReadFile(result.parts[i].path));
      split.addresses.push_back(result.parts[i].address);
    }
  } catch (const FileError& failure) {
    split.error = failure.what();
  }
  return split;
}

bool Placed(const std::string& address, std::uint32_t& value) {
  value = 0;
  if (address.empty()) return false;
  for (char c : address) {
    if (HexDigit(c) < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(HexDigit(c));
  }
  return true;
}

class Recorder : public DiffSink {
 public:
  void Header(const HeaderDiff& header) override { header_ = header; }
  void Part(const PartDiff& part) override { parts_.push_back(part); }
  HeaderDiff header_;
  std::vector<PartDiff> parts_;
};

void CheckPart(const PartDiff& got, const Split& a, const Split& b, std::size_t k,
               std::size_t listed) {
  const std::string where = "part " + std::to_string(k + 1);
  FUZZ_CHECK(got.number == k + 1, where);
  const bool in_a = k < a.data.size();
  const bool in_b = k < b.data.size();
  FUZZ_CHECK(got.a.present == in_a && got.b.present == in_b, where);
  if (in_a) FUZZ_CHECK(got.a.address == a.addresses[k] && got.a.bytes == a.data[k].size(), where);
  if (in_b) FUZZ_CHECK(got.b.address == b.addresses[k] && got.b.bytes == b.data[k].size(), where);
  const std::string& da = in_a ? a.data[k] : std::string();
  const std::string& db = in_b ? b.data[k] : std::string();
  const std::size_t common = in_a && in_b ? std::min(da.size(), db.size()) : 0;
  std::vector<DiffRange> ranges;
  std::uint64_t differing = 0;
  for (std::size_t i = 0; i < common; ++i) {
    if (da[i] == db[i]) continue;
    ++differing;
    if (!ranges.empty() && i - ranges.back().last - 1 < kRangeMergeGap) {
      ranges.back().last = i;
      ++ranges.back().differing_bytes;
    } else {
      ranges.push_back({i, i, 1});
    }
  }
  FUZZ_CHECK(got.differing_bytes == differing, where);
  FUZZ_CHECK(got.range_count == ranges.size(), where);
  FUZZ_CHECK(got.ranges.size() == std::min(ranges.size(), listed), where);
  for (std::size_t r = 0; r < got.ranges.size(); ++r) {
    FUZZ_CHECK(got.ranges[r].first == ranges[r].first && got.ranges[r].last == ranges[r].last &&
                   got.ranges[r].differing_bytes == ranges[r].differing_bytes,
               where + " range " + std::to_string(r));
  }
  FUZZ_CHECK(got.added_bytes == (in_b ? db.size() - common : 0), where);
  FUZZ_CHECK(got.removed_bytes == (in_a ? da.size() - common : 0), where);
  bool moved = false;
  if (in_a && in_b && !a.addresses[k].empty() && !b.addresses[k].empty()) {
    std::uint32_t va = 0, vb = 0;
    const bool placed = Placed(a.addresses[k], va) && Placed(b.addresses[k], vb);
    moved = placed ? va != vb : a.addresses[k] != b.addresses[k];
  }
  FUZZ_CHECK(got.address_differs == moved, where);
}

}  // namespace
}  // namespace vexmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexmora;
  using namespace vexmora::fuzz;
  if (size < 4) return 0;
  const std::string& dir = ScratchFolder();
  EmptyFolder(dir);
  const unsigned mode = data[0] % 8;
  const std::size_t at = data[1] << 8 | data[2];
  const std::size_t buffer = data[3] == 0xFF ? std::size_t{1} << 20 : 64 + data[3] * std::size_t{7};
  const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string header = Header(static_cast<std::uint8_t>(data[0] >> 3));

  std::string text_a = rest;
  std::string text_b = rest;
  std::string header_b = header;
  const std::size_t p = rest.empty() ? 0 : at % rest.size();
  switch (mode) {
    case 1: text_b = Replaced(rest, "\r\n", "\n"); break;
    case 2: if (!rest.empty()) text_b[p] = static_cast<char>(text_b[p] ^ 1); break;
    case 3: if (!rest.empty()) text_b.insert(p, 1, rest[p]); break;
    case 4: if (!rest.empty()) text_b.erase(p, 1); break;
    case 5:
      for (char& c : text_b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    case 6: text_a = rest.substr(0, p); text_b = rest.substr(p); break;
    case 7: header_b[at % kHeaderSize] = static_cast<char>(~header_b[at % kHeaderSize]); break;
    default: break;
  }
  const std::string flash_a = header + text_a;
  const std::string flash_b = header_b + text_b;
  const std::string path_a = dir + "/a.shx";
  const std::string path_b = dir + "/b.shx";
  WriteFile(path_a, flash_a);
  WriteFile(path_b, flash_b);
  const Split a = SplitOf(path_a, dir + "/a");
  const Split b = SplitOf(path_b, dir + "/b");

  DiffOptions options;
  options.buffer_size = buffer;
  options.listed_ranges = data[3] % 5;
  Recorder recorder;
  std::optional<DiffSummary> summary;
  std::optional<FileError> error;
  const int fds = OpenFdCount();
  try {
    summary = DiffFlashFiles(path_a, path_b, recorder, nullptr, options);
  } catch (const FileError& failure) {
    error = failure;
  }
  FUZZ_CHECK(OpenFdCount() == fds, "a descriptor leaked");

  if (a.error || b.error) {
    FUZZ_CHECK(error.has_value(), "no failure where a split fails");
    const bool as_a = a.error && *a.error == error->what() && error->path() == path_a;
    const bool as_b = b.error && *b.error == error->what() && error->path() == path_b;
    FUZZ_CHECK(as_a || as_b, error->path() + ": " + error->what());
    return 0;
  }
  FUZZ_CHECK(!error.has_value(), error ? error->what() : "");

  const std::size_t parts = std::max(a.data.size(), b.data.size());
  FUZZ_CHECK(recorder.parts_.size() == parts, std::to_string(recorder.parts_.size()));
  unsigned parts_differ = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    CheckPart(recorder.parts_[k], a, b, k, options.listed_ranges);
    if (!recorder.parts_[k].same()) ++parts_differ;
  }
  const bool header_same = header == header_b;
  FUZZ_CHECK(recorder.header_.same() == header_same, "header");
  FUZZ_CHECK(summary->parts_differ == parts_differ, "parts differ");
  FUZZ_CHECK(summary->same() == (header_same && parts_differ == 0), "same");
  const bool identical = flash_a.size() == flash_b.size() && header_same &&
                         ReadText(flash_a) == ReadText(flash_b);
  FUZZ_CHECK(summary->identical == identical, identical ? "identical missed" : "not identical");
  FUZZ_CHECK(summary->a.parts == a.data.size() && summary->b.parts == b.data.size(), "parts");

  // The closing records as info reads them.
  for (const auto& [path, file] : {std::pair{path_a, summary->a}, std::pair{path_b, summary->b}}) {
    const ClosingRecord closing = InspectFlashFile(path, nullptr).closing;
    FUZZ_CHECK(file.closing.present == closing.present &&
                   file.closing.sum_readable == closing.sum_readable &&
                   file.closing.recorded_sum == closing.recorded_sum &&
                   file.closing.sum == closing.sum,
               path);
  }

  // Read only for an answer, the answer is the same.
  options.stop_at_first_difference = true;
  Recorder quiet;
  FUZZ_CHECK(DiffFlashFiles(path_a, path_b, quiet, nullptr, options).same() == summary->same(),
             "the answer read to the first difference");
  return 0;
}
