#include "conversion/jobs/patch/record_edit.h"

#include <utility>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/record_problem.h"
#include "conversion/format/records.h"

namespace vexmora::patch_internal {

void HeldLine::CheckSound(std::uint64_t line, const std::string& path) {
  if (!long_line_) {
    check_.Start();
    check_.Feed(kept_);
  }
  RecordProblem problem;
  if (check_.Finish(problem)) {
    throw FileError("line " + Grouped(line) + " holds bytes to change but is not a sound data record (" +
                        ProblemText(problem) + "): patch rewrites sound records only",
                    path);
  }
}

SoundRecord Sound(std::string_view line, char type) {
  SoundRecord record;
  record.data_at = DataOffsetOf(type);
  record.data.resize(DataByteCount(line.size(), type));
  DecodeHexPairs(line.data() + record.data_at, record.data.size(),
                 reinterpret_cast<std::uint8_t*>(record.data.data()));
  record.lower_case = HasLowerCaseHex(line.substr(2));
  return record;
}

std::string Rewritten(std::string_view line, const SoundRecord& record, std::string_view data) {
  std::string fields = HexBytes(data);
  fields += RecordChecksum(std::string(line.substr(2, record.data_at - 2)) + fields);
  return std::string(line.substr(0, record.data_at)) + (record.lower_case ? LowerCaseHex(std::move(fields)) : fields);
}

bool ClosingLowerCase(std::string_view line) {
  return HasLowerCaseHex(line);
}

std::string ClosingText(std::uint16_t sum, bool lower_case) {
  std::string text = FormChecksumRecord(sum);
  if (lower_case) text = LowerCaseHex(std::move(text));
  return text;
}

std::uint64_t SumOf(std::string_view text) { return ByteSum(text.data(), text.size()); }

}  // namespace vexmora::patch_internal
