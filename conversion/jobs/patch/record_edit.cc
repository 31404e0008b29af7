#include "conversion/jobs/patch/record_edit.h"

#include <algorithm>
#include <utility>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/record_problem.h"
#include "conversion/format/records.h"

namespace vexmora::patch_internal {
namespace {

// `text` with its hex letters in lower case.
std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + ('a' - 'A') : c);
  return text;
}

}  // namespace

void HeldLine::CheckSound(std::uint64_t line, const std::string& path) {
  if (!long_line_) {
    check_.Start();
    check_.Feed(kept_);
  }
  VerifyProblem problem;
  if (check_.Finish(problem)) {
    throw FileError("line " + Grouped(line) + " holds bytes to change but is not a sound data record (" +
                        ProblemText(problem) + "): patch rewrites sound records only",
                    path);
  }
}

SoundRecord Sound(std::string_view line, char type) {
  SoundRecord record;
  record.data_at = 4 + AddressDigits(type);
  record.data.resize((line.size() - record.data_at - 2) / 2);
  DecodeHexPairs(line.data() + record.data_at, record.data.size(),
                 reinterpret_cast<std::uint8_t*>(record.data.data()));
  record.lower_case = std::any_of(line.begin() + 2, line.end(), [](char c) { return c >= 'a' && c <= 'f'; });
  return record;
}

std::string Rewritten(std::string_view line, const SoundRecord& record, std::string_view data) {
  std::string fields = HexBytes(data);
  fields += RecordChecksum(std::string(line.substr(2, record.data_at - 2)) + fields);
  return std::string(line.substr(0, record.data_at)) + (record.lower_case ? LowerCase(std::move(fields)) : fields);
}

bool ClosingLowerCase(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'f'; });
}

std::string ClosingText(std::uint16_t sum, bool lower_case) {
  std::string text = FormChecksumRecord(sum);
  if (lower_case) text = LowerCase(std::move(text));
  return text;
}

std::uint64_t SumOf(std::string_view text) { return ByteSum(text.data(), text.size()); }

}  // namespace vexmora::patch_internal
