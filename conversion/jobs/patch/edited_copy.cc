#include "conversion/jobs/patch/edited_copy.h"

#include <algorithm>
#include <utility>

#include "conversion/format/flash_file.h"

namespace vexmora::patch_internal {
namespace {

constexpr std::uint64_t kCopyStep = std::uint64_t{16} << 20;
// Edits the reading hands the copy before it waits for them to be written.
constexpr std::size_t kQueuedEdits = 4096;

}  // namespace

EditedCopy::EditedCopy(const std::string& path, const std::string& output_path,
                       const std::optional<std::string>& header)
    : input_(path), output_(output_path), header_(header), writer_([this] { Write(); }) {}

EditedCopy::~EditedCopy() {
  if (writer_.joinable()) Stop(true);
}

void EditedCopy::Settled(std::uint64_t offset) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (offset < safe_ + kCopyStep) return;  // a stretch at a time
  safe_ = offset;
  settled_.notify_one();
}

void EditedCopy::Hand(Edit edit) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (writer_done_) return;  // it failed, and says so once the reading is over
  edits_.push_back(std::move(edit));
  if (edits_.size() < kQueuedEdits) return;
  // Every line before this edit's is settled, and so is every edit but this one.
  safe_ = std::max(safe_, edits_.back().offset);
  settled_.notify_one();
  drained_.wait(lock, [&] { return edits_.size() < kQueuedEdits / 2 || writer_done_; });
}

void EditedCopy::Finish() { Stop(false); }

void EditedCopy::Stop(bool failed) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    read_done_ = true;
    stop_ = failed;
  }
  settled_.notify_one();
  writer_.join();
  if (!failed && write_failure_) std::rethrow_exception(write_failure_);
}

// Each edit is dropped once written.
void EditedCopy::Write() noexcept {
  try {
    CopyAll();
  } catch (...) {
    write_failure_ = std::current_exception();
    // The reading goes on to its end; what it finds about the file comes first.
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    writer_done_ = true;
    edits_.clear();
  }
  drained_.notify_one();
}

void EditedCopy::CopyAll() {
  const std::uint64_t size = input_.Size();
  BufferedWriter& out = output_.writer();
  out.Preallocate(size);
  Place place{CopyingReader(input_)};
  if (header_) {
    out.Append(*header_);
    out.Commit();
    place.at = kHeaderSize;
    place.ahead.Skip(kHeaderSize);
  }
  std::vector<Edit> edits;
  for (;;) {
    edits.clear();
    const Turn turn = TakeSettled(place.at, size, edits);
    if (turn.stop) return;
    drained_.notify_one();
    for (const Edit& edit : edits) {
      CopyTo(place, edit.offset);
      out.Append(edit.text);
      out.Commit();
      place.at += edit.length;
      place.ahead.Skip(edit.length);
    }
    if (turn.done) {
      CopyTo(place, size);
      return;
    }
    CopyTo(place, std::max(place.at, turn.until));
  }
}

EditedCopy::Turn EditedCopy::TakeSettled(std::uint64_t at, std::uint64_t size, std::vector<Edit>& edits) {
  Turn turn;
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] { return read_done_ || safe_ > at; });
  if (stop_) {
    turn.stop = true;
    return turn;
  }
  turn.done = read_done_;
  turn.until = turn.done ? size : safe_;
  while (!edits_.empty() && edits_.front().offset < turn.until) {
    edits.push_back(std::move(edits_.front()));
    edits_.pop_front();
  }
  return turn;
}

void EditedCopy::CopyTo(Place& place, std::uint64_t end) {
  BufferedWriter& out = output_.writer();
  while (place.at < end) {
    const std::uint64_t step = std::min<std::uint64_t>(kCopyStep, end - place.at);
    place.ahead.CopyTo(out, step);
    place.at += step;
    copied_.store(place.at > kHeaderSize ? place.at - kHeaderSize : 0, std::memory_order_relaxed);
  }
}

}  // namespace vexmora::patch_internal
