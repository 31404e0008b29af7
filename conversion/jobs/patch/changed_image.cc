#include "conversion/jobs/patch/changed_image.h"

#include <algorithm>

#include "conversion/format/records.h"

namespace vexmora::patch_internal {

bool ChangedImage::Next(Stretch& stretch) {
  while (next_piece_ == pieces_.size()) {
    pieces_.clear();
    before_.clear();
    after_.clear();
    next_piece_ = 0;
    if (!records_.active()) {
      if (next_segment_ == plan_.segments.size()) {
        sources_.CloseAll();
        return false;
      }
      records_.Start(plan_.segments[next_segment_++]);
    }
    records_.ReadPiece();
  }
  const Piece& piece = pieces_[next_piece_++];
  stretch = {piece.address, piece.size, before_.data() + piece.at, after_.data() + piece.at};
  return true;
}

void ChangedImage::SegmentPairs(const char* hex, const AddressRange& bytes, std::size_t run_index) {
  const RecordRun& run = plan_.runs[run_index];
  if (run.part_change != kNoChange) {
    Add(hex, bytes, run.part_change, run.stream + (bytes.first - run.addresses.first));
    return;
  }
  const std::vector<Reach>& at = *plan_.at;
  ForEachReaching(at, bytes, [&](std::size_t index, const AddressRange& piece) {
    Add(hex + 2 * (piece.first - bytes.first), piece, at[index].change, piece.first - at[index].bytes.first);
  });
}

void ChangedImage::Add(const char* hex, const AddressRange& bytes, std::size_t source, std::uint64_t offset) {
  const auto size = static_cast<std::size_t>(bytes.size());
  const std::size_t at = before_.size();
  before_.resize(at + size);
  DecodeHexPairs(hex, size, reinterpret_cast<std::uint8_t*>(before_.data() + at));
  for (std::size_t done = 0; done < size;) {
    const std::size_t step = std::min(size - done, plan_.window / 2);
    after_.append(sources_.At(source, offset + done, step), step);
    done += step;
  }
  pieces_.push_back({bytes.first, size, at});
}

}  // namespace vexmora::patch_internal
