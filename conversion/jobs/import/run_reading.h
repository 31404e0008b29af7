// The second reading of an import: the bytes of runs read again from their inputs, one
// reader per input kept where it stands, so runs taken in file order cost one reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "conversion/base/address_range.h"
#include "conversion/jobs/import.h"
#include "conversion/jobs/import/image_records.h"
#include "conversion/jobs/import/image_runs.h"

namespace vexmora::import_internal {

// Bytes of a run, from the record on `line` of its input.
struct RunPiece {
  std::uint64_t address = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint64_t line = 0;
};

class RunReading {
 public:
  RunReading(const std::vector<ImportInput>& inputs, std::size_t buffer_size)
      : inputs_(inputs), buffer_size_(buffer_size), states_(inputs.size()) {}

  // The bytes of `run` at `wanted`, every address of which the run holds, in address
  // order; valid until the next call.
  template <typename Sink>
  void Read(const ImageRun& run, AddressRange wanted, Sink&& sink) {
    State& state = At(run, wanted.first);
    for (;;) {
      const ImageRecord& record = state.record;
      const AddressRange piece = AddressRange::Sized(record.address, record.size).Intersection(wanted);
      if (!piece.empty()) {
        sink(RunPiece{piece.first, record.data + (piece.first - record.address), static_cast<std::size_t>(piece.size()),
                      record.line});
      }
      if (record.address + record.size >= wanted.end) return;
      Next(state, run);
    }
  }

 private:
  struct State {
    std::unique_ptr<ImageRecordReader> reader;
    ImageRecord record;  // the record read last
    ImagePlace place;    // its place
  };

  // The input's reader at the record of `run` that holds `address`.
  State& At(const ImageRun& run, std::uint64_t address);
  // The run's next record, which must continue it.
  void Next(State& state, const ImageRun& run);
  [[noreturn]] void Changed(const ImageRun& run) const;

  const std::vector<ImportInput>& inputs_;
  const std::size_t buffer_size_;
  std::vector<State> states_;
};

}  // namespace vexmora::import_internal
