// Bytes digested by several algorithms at once, off the reading's thread: the bytes of each
// stream (a part, a range) go in blocks, each algorithm of each stream is a lane that takes
// its blocks in order, and the workers take whichever lane has a block waiting. So the
// digests of one part run beside each other and beside those of the parts before it, and
// the reading is slowed only by the slowest lane.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "conversion/digest/digest.h"

namespace vexmora::sum_internal {

// Blocks of bytes, and how many at most are in memory, filled or being filled: the
// job's memory, whatever the file.
struct DigestPool {
  std::size_t block_size = std::size_t{512} << 10;
  std::size_t blocks = 8;
};

class DigestLanes {
 public:
  // `workers` threads; at least one.
  DigestLanes(std::span<const Algorithm> algorithms, std::size_t workers, DigestPool pool = {});
  ~DigestLanes();
  DigestLanes(const DigestLanes&) = delete;
  DigestLanes& operator=(const DigestLanes&) = delete;

  // A stream begins; the streams before it end. Streams are numbered from 0.
  void Open();
  // Room in the block being filled, at least one byte; waits for a block where all are full.
  std::span<std::uint8_t> Room();
  // `size` bytes of the room were written.
  void Advance(std::size_t size) noexcept;
  // `count` bytes of `byte` (a gap's fill), without the memory for them.
  void Fill(std::uint8_t byte, std::uint64_t count);
  // Every stream's values, by stream and then in the order of the algorithms; rethrows what a
  // digest threw.
  std::vector<std::vector<DigestValue>> Finish();

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t readers = 0;  // lanes that have yet to digest it
  };
  // A block's bytes, or a fill.
  struct Task {
    Block* block = nullptr;
    std::uint8_t fill = 0;
    std::uint64_t fill_count = 0;
  };
  struct Lane {
    explicit Lane(Algorithm algorithm) : digest(std::in_place, algorithm) {}
    // Given up for its value once its stream is closed and its tasks are done, so that a
    // file of many parts holds a value for each, not a digest's state.
    std::optional<Digest> digest;
    DigestValue value;
    std::deque<Task> tasks;
    bool busy = false;    // a worker has it
    bool closed = false;  // its stream takes no more tasks
  };

  void Submit(Task task);
  void SubmitBlock();
  void Work();
  void Run(Lane& lane, const Task& task);
  void Done(Lane& lane);
  void CloseStream();
  void FinishIfDone(Lane& lane) noexcept;
  void Stop() noexcept;

  const std::vector<Algorithm> algorithms_;
  const DigestPool pool_;
  std::vector<std::unique_ptr<Lane>> lanes_;  // stream by stream, an algorithm each
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<Block*> free_;
  Block* filling_ = nullptr;

  std::mutex mutex_;
  std::condition_variable work_;   // a lane is ready, or the workers are to stop
  std::condition_variable freed_;  // a block is free, or every task is done
  std::deque<Lane*> ready_;
  std::size_t pending_ = 0;  // tasks not yet done
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

// Worker threads for `algorithms` on this machine: one core is the reading's, and more than
// two lanes an algorithm (a part's and the next one's) seldom have blocks at once.
std::size_t DigestWorkers(std::size_t algorithms);

}  // namespace vexmora::sum_internal
