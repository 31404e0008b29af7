// A 64-bit mixer: every bit of the result depends on every bit given, so sums of mixed
// values tell sets of values apart.
#pragma once

#include <cstdint>

namespace vexmora {

constexpr std::uint64_t HashMix(std::uint64_t x) noexcept {
  x ^= x >> 31;
  x *= 0x7FB5D329728EA185ull;
  x ^= x >> 27;
  x *= 0x81DADEF4BC2DD44Dull;
  return x ^ (x >> 33);
}

}  // namespace vexmora
