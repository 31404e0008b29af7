// The flash file written during the first reading, while the records ascend: each at or
// past the end of all before it, so file order is address order and no address is
// written twice. Given up at the first record that does not; the job then reads again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/io/temp_file.h"
#include "conversion/jobs/import/groups_out.h"
#include "conversion/jobs/import/image_runs.h"

namespace vexmora::import_internal {

class DirectImage : public RecordWatcher {
 public:
  // `starts`: where groups start besides after each gap, by address.
  DirectImage(const std::string& output_path, const char* header, std::vector<std::uint64_t> starts);

  void Record(const ImageRecord& record) override;

  // Still written as it goes.
  bool writing() const noexcept { return out_ != nullptr; }
  // Puts the flash file in place; the groups written, in address order.
  std::vector<AddressRange> Finish();

 private:
  void StartGroup(std::uint64_t address);

  std::unique_ptr<TempFile> out_;
  std::unique_ptr<GroupsOut> groups_out_;
  const std::vector<std::uint64_t> starts_;
  std::vector<AddressRange> groups_;
  std::uint64_t high_ = 0;      // the end of the records so far
  std::uint64_t next_cut_ = 0;  // where the group being written must end
};

}  // namespace vexmora::import_internal
