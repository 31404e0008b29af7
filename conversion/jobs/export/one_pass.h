// The export written during its one reading, while that reading takes the image whole in
// address order; kept only where the result is what two readings would write.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "conversion/base/address_range.h"
#include "conversion/io/temp_file.h"
#include "conversion/jobs/export.h"
#include "conversion/jobs/export/image_text.h"
#include "conversion/reading/image_queue.h"

namespace vexmora::export_internal {

class OnePass {
 public:
  explicit OnePass(const ExportOptions& options);

  bool writing() const noexcept { return output_ != nullptr; }
  // The bytes the reading queued, written, the queue left empty: once it holds a good
  // stretch of them, or at the `end` of the reading.
  void Take(ImageQueue& queue, bool end = false);
  // Once the reading took the whole image: the output finished as two readings would
  // write it, or false where it would not be that (it is then dropped).
  bool Finish(std::optional<std::uint32_t> entry, ExportResult& result);
  TempFile& output() noexcept { return *output_; }
  // Nothing of it kept: the output is written another way.
  void Drop();

 private:
  // A raw binary from `first` on.
  void StartBinary(std::uint64_t first);

  const ExportOptions& options_;
  std::unique_ptr<TempFile> output_;
  std::unique_ptr<ImageOut> out_;  // for a raw binary, once its first address is known
  BinaryOut* binary_ = nullptr;    // out_, for a raw binary
  AddressRange held_;            // from the first byte written to the end of the last
  std::uint64_t bytes_ = 0;
};

}  // namespace vexmora::export_internal
