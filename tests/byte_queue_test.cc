#include "conversion/base/byte_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>

namespace vexmora {
namespace {

// Writes, take-backs and drops of any size, across the block's growth and its moves to the
// start, against a deque.
TEST(ByteQueueTest, FirstInFirstOutAcrossGrowthAndMoves) {
  std::mt19937 random(3);
  ByteQueue queue;
  std::deque<std::uint8_t> model;
  std::uint8_t next = 0;
  for (int step = 0; step < 5000; ++step) {
    const std::size_t size = random() % (step % 100 == 0 ? 20000 : 300);
    switch (random() % 3) {
      case 0: {
        std::uint8_t* at = queue.Reserve(size);
        for (std::size_t i = 0; i < size; ++i) model.push_back(at[i] = next++);
        queue.Advance(size);
        const std::size_t back = size == 0 ? 0 : random() % size;
        queue.Unadvance(back);
        model.resize(model.size() - back);
        break;
      }
      default: {
        // Mostly part of what is held, so the front moves on and the back reaches the block's end.
        const std::size_t drop = model.empty() ? 0 : random() % (step % 50 == 0 ? model.size() + 1 : model.size() / 2 + 1);
        for (std::size_t i = 0; i < drop; ++i) {
          ASSERT_EQ(queue.data()[i], model[i]) << "step " << step << " byte " << i;
        }
        queue.Drop(drop);
        model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(drop));
      }
    }
  }
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(queue.data()[i], model[i]) << i;
}

}  // namespace
}  // namespace vexmora
