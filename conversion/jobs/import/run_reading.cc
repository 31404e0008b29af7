#include "conversion/jobs/import/run_reading.h"

#include <algorithm>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/io/paths.h"

namespace vexmora::import_internal {
namespace {

// A reader reads on to a run this far ahead rather than starting again there.
constexpr std::uint64_t kReadOnBytes = std::uint64_t{64} << 10;

}  // namespace

RunReading::State& RunReading::At(const ImageRun& run, std::uint64_t address) {
  State& state = states_[run.input];
  const std::uint64_t offset = state.place.offset;
  const bool in_run = state.reader && offset >= run.start.offset && offset <= run.last_offset &&
                      state.record.address <= address;
  if (in_run) {
    // Within the run already, at or before the address.
  } else if (state.reader && offset < run.start.offset && run.start.offset - offset <= kReadOnBytes) {
    while (state.place.offset < run.start.offset) {
      if (!state.reader->Next(state.record)) Changed(run);
      state.place = state.reader->Here();
    }
  } else {
    // As far as the run reaches in its input, and no farther than the reading's buffer.
    const std::uint64_t extent = run.last_offset - run.start.offset + 2 * ImageRecordReader::kLongestIhexLine;
    const std::size_t read_size = static_cast<std::size_t>(std::min<std::uint64_t>(extent, buffer_size_));
    if (state.reader) {
      state.reader->MoveTo(run.start, read_size);
    } else {
      const ImportInput& input = inputs_[run.input];
      state.reader = std::make_unique<ImageRecordReader>(input.path, input.format, input.address, run.start,
                                                         read_size);
    }
    if (!state.reader->Next(state.record)) Changed(run);
    state.place = state.reader->Here();
  }
  if (state.place.offset != run.start.offset && !in_run) Changed(run);
  while (state.record.address + state.record.size <= address) Next(state, run);
  return state;
}

void RunReading::Next(State& state, const ImageRun& run) {
  const std::uint64_t end = state.record.address + state.record.size;
  if (state.place.offset >= run.last_offset || !state.reader->Next(state.record) || state.record.address != end) {
    Changed(run);
  }
  state.place = state.reader->Here();
}

void RunReading::Changed(const ImageRun& run) const {
  const std::string& path = inputs_[run.input].path;
  throw FileError(Quoted(path.substr(NameStart(path))) + " changed while it was being read", path);
}

}  // namespace vexmora::import_internal
