// The patched image over a CRC's range: the bytes each record leaves there once the changes
// are made, digested as the patch's reading meets them while they come by address, and read
// again by address where they do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/digest/digest.h"
#include "conversion/jobs/patch.h"
#include "conversion/jobs/patch/change_plan.h"
#include "conversion/jobs/patch/change_sources.h"
#include "conversion/jobs/patch/record_runs.h"

namespace vexmora::patch_internal {

// The changes' new bytes, for a reading with a reader of its own.
struct NewBytes {
  const std::vector<Source>& sources;
  const std::vector<Reach>& at;  // by address
  SourceReader& reader;
  std::size_t window;
};

// `bytes`, a record's at `addresses` as the file holds them, made what the patch leaves
// there: change `part`'s bytes from `part_offset` on, as far as they reach (kNoChange for
// none), and the --at changes' over them, as the patch's reading writes them.
void Overlay(char* bytes, const AddressRange& addresses, std::size_t part, std::uint64_t part_offset,
             const NewBytes& from);

// The value's bytes as they go into the image: a CRC or sum in the order asked for, a
// digest in its own.
std::string ValueBytes(const PatchCrc& crc, const DigestValue& value);

class CrcImage {
 public:
  CrcImage(const PatchCrc& crc, const std::vector<Source>& sources, const std::vector<Reach>& at, std::size_t window);

  const AddressRange& over() const noexcept { return over_; }
  // Bytes of a record at `bytes` (or from `first` on) still go into the value as they come.
  bool Digesting(const AddressRange& bytes) const noexcept { return in_order_ && bytes.Overlaps(over_); }
  bool Digesting(std::uint64_t first) const noexcept { return in_order_ && first < over_.end; }

  // A record's `size` bytes from `address`, decoded, that no change makes other than they are.
  void Bytes(const std::uint8_t* bytes, std::uint64_t address, std::size_t size);
  // A record's hex pairs from `address`, as the file holds them; `part` the change that gives
  // its part's bytes from `part_offset` on, or kNoChange.
  void Pairs(const char* hex, std::uint64_t address, std::size_t pairs, std::size_t part, std::uint64_t part_offset);

  // The runs of the records, as the patch's reading meets them: a run is kept where it has
  // a record in the range.
  RunLog& runs() noexcept { return runs_; }

  struct Value {
    DigestValue value;
    std::uint64_t image_bytes = 0;
  };
  // Once the reading is over: the value, the range read again by address first where a
  // record went back over it.
  Value Finish(const std::string& path, std::size_t buffer_size);

 private:
  // Room for the bytes of `piece` of the range, after every byte taken so far (the gap
  // before it filled): false where a record went back, and the value needs a reading by address.
  bool Room(const AddressRange& piece, char*& room);
  // The bytes waiting, digested.
  void Flush();

  const PatchCrc& crc_;
  const std::vector<Source>& sources_;
  const std::vector<Reach>& at_;
  std::size_t window_;
  SourceReader reader_;  // apart from the reading's, so that neither moves the other's windows
  AddressRange over_;
  Digest digest_;
  std::uint64_t next_ = 0;  // the address after the last byte taken
  bool in_order_ = true;
  std::uint64_t image_bytes_ = 0;
  // Bytes taken and not yet digested, so that the digest takes many records at a call; as
  // much as a piece of a line where that is more.
  std::string waiting_;
  RunLog runs_;
};

}  // namespace vexmora::patch_internal
