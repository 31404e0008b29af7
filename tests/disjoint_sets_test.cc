#include "conversion/base/disjoint_sets.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vexmora {
namespace {

// Every element's root is the lowest element of its set, whatever order the joins come in.
TEST(DisjointSetsTest, RootIsTheLowestOfEachSet) {
  std::mt19937 random(5);
  for (int round = 0; round < 100; ++round) {
    const std::size_t n = 1 + random() % 40;
    DisjointSets sets(n);
    std::vector<std::size_t> label(n);  // the model: a label per element, relabelled on a join
    for (std::size_t i = 0; i < n; ++i) label[i] = i;
    for (int join = 0; join < 30; ++join) {
      const std::size_t x = random() % n;
      const std::size_t y = random() % n;
      sets.Join(x, y);
      const std::size_t from = label[x], to = label[y];
      for (std::size_t& l : label) {
        if (l == from) l = to;
      }
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t lowest = i;
        for (std::size_t j = 0; j < n; ++j) {
          if (label[j] == label[i] && j < lowest) lowest = j;
        }
        ASSERT_EQ(sets.Root(i), lowest) << "round " << round << " element " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vexmora
