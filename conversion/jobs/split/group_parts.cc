#include "conversion/jobs/split/group_parts.h"

#include "conversion/format/flash_file.h"
#include "conversion/format/list_file.h"
#include "conversion/format/part_names.h"
#include "conversion/jobs/split/part_file.h"
#include "conversion/reading/group_reading.h"

namespace vexmora::split_internal {

// Each group's data into its part file, and the list's lines as the parts begin.
class PartFilesOut {
 public:
  PartFilesOut(StagedFiles& outputs, const std::string& base, GroupParts& written)
      : outputs_(outputs), base_(base), written_(written) {}

  void Open(const std::string& number) {
    part_.Open(outputs_, PartFileName(base_, number));
    written_.list_lines.push_back(std::string(kPartLinePrefix) + number);
  }
  // The part's first data record gives the list its address.
  void FirstData(const std::string& address) {
    written_.list_lines.push_back(std::string(kAddressLinePrefix) + address);
  }
  void Close(const std::string& address) { written_.parts.push_back(part_.Close(address)); }
  void AppendPairs(const char* hex, std::size_t pairs) { part_.AppendPairs(hex, pairs); }
  void RecordTaken() { part_.RecordTaken(); }
  // Runs end at write points, where PartFile takes no more.
  Record64Run AppendRecord64Run(std::string_view text) { return part_.AppendRecord64Run(text); }
  void Abandon() noexcept { part_.Abandon(); }

 private:
  StagedFiles& outputs_;
  const std::string& base_;
  GroupParts& written_;
  PartFile part_;
};

GroupParts WriteGroupParts(FlashReading& flash, StagedFiles& outputs, const std::string& base) {
  GroupParts written;
  PartFilesOut out(outputs, base, written);
  written.summary = GroupReading<PartFilesOut>(flash, out).Read();
  return written;
}

}  // namespace vexmora::split_internal
