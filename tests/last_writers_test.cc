#include "conversion/base/last_writers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vexmora {
namespace {

constexpr std::size_t kNone = ~std::size_t{0};

// The run that wrote each address last, as a plain array of 64 addresses would hold it.
std::vector<std::size_t> Expanded(const LastWriters& writers) {
  std::vector<std::size_t> image(64, kNone);
  std::uint64_t last_end = 0;
  for (const auto& [first, stretch] : writers.stretches()) {
    EXPECT_GE(first, last_end) << "stretches overlap";
    EXPECT_LT(first, stretch.end) << "an empty stretch is kept";
    for (std::uint64_t a = first; a < stretch.end; ++a) image[a] = stretch.run;
    last_end = stretch.end;
  }
  return image;
}

TEST(LastWritersTest, LaterRunsWriteOverEarlierOnes) {
  LastWriters writers;
  writers.Write({10, 30}, 0);
  writers.Write({20, 40}, 1);  // over the end of run 0
  writers.Write({5, 12}, 2);   // over its start
  writers.Write({14, 16}, 3);  // inside it: run 0 on both sides
  writers.Write({30, 35}, 1);  // the same run again
  std::vector<std::size_t> expected(64, kNone);
  for (int a = 10; a < 30; ++a) expected[a] = 0;
  for (int a = 20; a < 40; ++a) expected[a] = 1;
  for (int a = 5; a < 12; ++a) expected[a] = 2;
  for (int a = 14; a < 16; ++a) expected[a] = 3;
  EXPECT_EQ(Expanded(writers), expected);
}

TEST(LastWritersTest, AgreesWithAnArrayOverRandomWrites) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    LastWriters writers;
    std::vector<std::size_t> model(64, kNone);
    for (std::size_t run = 0; run < 12; ++run) {
      const std::uint64_t first = random() % 60;
      const std::uint64_t end = first + 1 + random() % (64 - first);
      writers.Write({first, end}, run);
      for (std::uint64_t a = first; a < end; ++a) model[a] = run;
      ASSERT_EQ(Expanded(writers), model) << "round " << round << " run " << run;
    }
  }
}

}  // namespace
}  // namespace vexmora
