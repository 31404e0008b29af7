// Elements 0 to size - 1 in sets that are joined two at a time (a union-find). A set's
// root is its lowest element.
#pragma once

#include <cstddef>
#include <numeric>
#include <vector>

namespace vexmora {

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), 0); }

  std::size_t Root(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void Join(std::size_t x, std::size_t y) {
    x = Root(x);
    y = Root(y);
    if (x != y) parent_[x < y ? y : x] = x < y ? x : y;
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace vexmora
