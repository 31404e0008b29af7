#include "conversion/jobs/sum/digest_lanes.h"

#include <algorithm>

namespace vexmora::sum_internal {

std::size_t DigestWorkers(std::size_t algorithms) {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(std::min<std::size_t>(cores > 1 ? cores - 1 : 1, 2 * algorithms), 1, 8);
}

DigestLanes::DigestLanes(std::span<const Algorithm> algorithms, std::size_t workers, DigestPool pool)
    : algorithms_(algorithms.begin(), algorithms.end()), pool_(pool) {
  workers = std::max<std::size_t>(workers, 1);
  try {
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    Stop();
    throw;
  }
}

DigestLanes::~DigestLanes() { Stop(); }

void DigestLanes::Stop() noexcept {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void DigestLanes::Open() {
  CloseStream();
  const std::lock_guard lock(mutex_);
  for (const Algorithm algorithm : algorithms_) lanes_.push_back(std::make_unique<Lane>(algorithm));
}

std::span<std::uint8_t> DigestLanes::Room() {
  if (filling_ != nullptr && filling_->size == pool_.block_size) SubmitBlock();
  if (filling_ == nullptr) {
    std::unique_lock lock(mutex_);
    if (free_.empty() && blocks_.size() < pool_.blocks) {
      blocks_.push_back(std::make_unique<Block>());
      blocks_.back()->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(pool_.block_size);
      free_.push_back(blocks_.back().get());
    }
    freed_.wait(lock, [this] { return !free_.empty() || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    filling_ = free_.back();
    free_.pop_back();
    filling_->size = 0;
  }
  return {filling_->bytes.get() + filling_->size, pool_.block_size - filling_->size};
}

void DigestLanes::Advance(std::size_t size) noexcept { filling_->size += size; }

void DigestLanes::Fill(std::uint8_t byte, std::uint64_t count) {
  if (count == 0) return;
  SubmitBlock();
  Submit({nullptr, byte, count});
}

void DigestLanes::SubmitBlock() {
  Block* const block = filling_;
  if (block == nullptr) return;
  filling_ = nullptr;
  if (block->size > 0) {
    Submit({block, 0, 0});
    return;
  }
  const std::lock_guard lock(mutex_);
  free_.push_back(block);
}

// The task goes to every lane of the open stream.
void DigestLanes::Submit(Task task) {
  std::size_t woken = 0;
  {
    const std::lock_guard lock(mutex_);
    if (task.block != nullptr) task.block->readers = algorithms_.size();
    for (std::size_t i = lanes_.size() - algorithms_.size(); i < lanes_.size(); ++i) {
      Lane& lane = *lanes_[i];
      lane.tasks.push_back(task);
      ++pending_;
      if (!lane.busy && lane.tasks.size() == 1) {
        ready_.push_back(&lane);
        ++woken;
      }
    }
  }
  // A worker for each lane that became ready, not all of them for each block.
  for (; woken > 0; --woken) work_.notify_one();
}

void DigestLanes::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;
    Lane& lane = *ready_.front();
    ready_.pop_front();
    lane.busy = true;
    const Task task = lane.tasks.front();
    const bool failed = failure_ != nullptr;
    lock.unlock();
    std::exception_ptr failure;
    try {
      // After a failure the tasks are only counted off, so that Finish returns.
      if (!failed) Run(lane, task);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    Done(lane);
  }
}

void DigestLanes::Run(Lane& lane, const Task& task) {
  if (task.block != nullptr) {
    lane.digest->Update({task.block->bytes.get(), task.block->size});
  } else {
    lane.digest->UpdateFill(task.fill, task.fill_count);
  }
}

// Under the lock.
void DigestLanes::FinishIfDone(Lane& lane) noexcept {
  if (!lane.closed || !lane.tasks.empty() || lane.busy || !lane.digest) return;
  try {
    if (!failure_) lane.value = lane.digest->Finish();
  } catch (...) {
    failure_ = std::current_exception();
  }
  lane.digest.reset();
}

// The open stream's lanes take no more tasks; those with none left give their values now.
void DigestLanes::CloseStream() {
  SubmitBlock();
  const std::lock_guard lock(mutex_);
  if (lanes_.empty()) return;
  for (std::size_t i = lanes_.size() - algorithms_.size(); i < lanes_.size(); ++i) {
    lanes_[i]->closed = true;
    FinishIfDone(*lanes_[i]);
  }
}

void DigestLanes::Done(Lane& lane) {
  const Task task = lane.tasks.front();
  lane.tasks.pop_front();
  lane.busy = false;
  FinishIfDone(lane);
  if (!lane.tasks.empty()) ready_.push_back(&lane);
  const bool block_freed = task.block != nullptr && --task.block->readers == 0;
  if (block_freed) free_.push_back(task.block);
  --pending_;
  if (!lane.tasks.empty()) work_.notify_one();
  if (block_freed || pending_ == 0 || failure_) freed_.notify_all();
}

std::vector<std::vector<DigestValue>> DigestLanes::Finish() {
  CloseStream();
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return pending_ == 0; });
  }
  Stop();
  if (failure_) std::rethrow_exception(failure_);
  std::vector<std::vector<DigestValue>> values;
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    if (i % algorithms_.size() == 0) values.emplace_back();
    values.back().push_back(lanes_[i]->value);
  }
  return values;
}

}  // namespace vexmora::sum_internal
