// Another split's parts in the output folder: the part file of ours that a list there names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexmora::split_internal {

// A part file this split would write that another list names.
struct Collision {
  std::uint64_t part = 0;  // the number this split would give it
  std::string file;        // its name
  std::string list;        // the other list's name
};

// The part file of the lowest number that a split of `base` (base0.bin, base1.bin, ...)
// would write and another list in `folder` names; fails with FileError where the folder
// cannot be listed or such a list cannot be read.
std::optional<Collision> FirstCollision(const std::string& folder, const std::string& base);

}  // namespace vexmora::split_internal
