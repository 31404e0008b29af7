#include "conversion/reading/image_reader.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "conversion/base/error.h"
#include "conversion/base/last_writers.h"
#include "conversion/format/records.h"

namespace vexmora {

std::vector<RunPlace> RunPlaces(const FlashSummary& found) {
  std::vector<RunPlace> places;
  for (const PartSummary& part : found.parts) {
    for (const DataRun& run : part.runs) {
      places.push_back({run.kind, run.range(), run.records, part.number, run.line});
    }
  }
  return places;
}

ImageReader::ImageReader(const std::string& path, std::vector<RunPlace> runs,
                         const std::vector<std::uint64_t>& offsets, std::size_t buffer_size, AddressRange within)
    : path_(path), runs_(std::move(runs)), walker_(path, buffer_size, *this) {
  // Each run was seen starting once in the first reading.
  if (offsets.size() != runs_.size()) throw std::logic_error("runs and their places disagree");
  cursors_.reserve(runs_.size());
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    cursors_.push_back({offsets[i], runs_[i].range.first, 0, runs_[i].line});
  }
  // Each run over what the runs before it wrote.
  LastWriters image;
  for (std::size_t i = 0; i < runs_.size(); ++i) image.Write(runs_[i].range, i);
  segments_.reserve(image.stretches().size());
  for (const auto& [first, stretch] : image.stretches()) {
    const AddressRange range = AddressRange{first, stretch.end}.Intersection(within);
    if (!range.empty()) segments_.push_back({range, stretch.run});
  }
}

bool ImageReader::Fill() {
  while (queue_.empty()) {
    if (!walker_.walking()) {
      if (next_ == segments_.size()) return false;
      Start(segments_[next_++]);
    }
    try {
      walker_.ReadPiece();  // a file that ends first ends the segment
    } catch (TextError& error) {
      // As the first reading says it: which file, and where.
      if (error.path().empty()) error.set_path(path_);
      if (error.place().line == 0) error.set_line(walker_.line());
      throw;
    }
  }
  return true;
}

void ImageReader::Start(const Segment& segment) {
  run_ = segment.run;
  const RunPlace& run = runs_[segment.run];
  if (!walker_.Start(run.kind, cursors_[segment.run], segment.range, run.records)) {
    throw std::logic_error("a run starts past the end of its file");
  }
}

void ImageReader::Bytes(const std::uint8_t* bytes, std::uint64_t address, std::size_t size) {
  std::memcpy(queue_.Add(address, size, runs_[run_].part), bytes, size);
}

void ImageReader::Pairs(const char* hex, std::uint64_t address, std::size_t pairs) {
  DecodeHexPairs(hex, pairs, queue_.Add(address, pairs, runs_[run_].part));
}

}  // namespace vexmora
