/*
 * Writes a flash file during the reading, as long as each record starts at or above the end of the
 * one before. Record cuts the bytes into groups, and Finish, which needs the output still held,
 * completes and commits them.
 */
#include "conversion/jobs/import/direct_image.h"

#include <algorithm>

namespace vexmora::import_internal {

DirectImage::DirectImage(const std::string& output_path, const char* header, std::vector<std::uint64_t> starts)
    : out_(std::make_unique<TempFile>(output_path)),
      groups_out_(std::make_unique<GroupsOut>(out_->writer(), header)),
      starts_(std::move(starts)) {}

void DirectImage::Record(const ImageRecord& record) {
  if (!out_) return;
  if (record.address < high_) {
    // Nothing of it is kept: the temporary goes, the job reads again.
    groups_out_.reset();
    out_.reset();
    groups_.clear();
    return;
  }
  high_ = record.address + record.size;
  std::uint64_t address = record.address;
  const std::uint8_t* data = record.data;
  for (std::size_t size = record.size; size > 0;) {
    // With a start at 2000, 32 bytes from 1FF0 become 16 in the group at 1FF0 and 16 in a new one.
    if (groups_.empty() || groups_.back().end != address || address == next_cut_) StartGroup(address);
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, next_cut_ - address));
    groups_out_->Add(data, piece);
    groups_.back().end += piece;
    address += piece;
    data += piece;
    size -= piece;
  }
}

void DirectImage::StartGroup(std::uint64_t address) {
  groups_.push_back({address, address});
  groups_out_->Start(address);
  // Needs starts_ sorted. The cut lies strictly above `address`, or a piece would be empty and
  // Record's loop would not end.
  const auto cut = std::upper_bound(starts_.begin(), starts_.end(), address);
  next_cut_ = cut == starts_.end() ? ~std::uint64_t{0} : *cut;
}

std::vector<AddressRange> DirectImage::Finish() {
  groups_out_->Finish();
  out_->Commit();
  return std::move(groups_);
}

}  // namespace vexmora::import_internal
