#include "conversion/base/progress.h"

#include <climits>
#include <cmath>
#include <limits>

namespace vexmora {

int Percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  // nearbyint rounds halves to even in the default rounding mode.
  const double value = std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return value >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

std::uint64_t ProgressMeter::FirstCountAbove(int percent) const {
  constexpr auto kNever = std::numeric_limits<std::uint64_t>::max();
  if (total_ == 0 || percent == INT_MAX) return kNever;
  const double estimate = (percent + 0.5) / 100.0 * static_cast<double>(total_);
  if (estimate >= 1.8e19) return kNever;
  std::uint64_t count = estimate < 1 ? 0 : static_cast<std::uint64_t>(estimate);
  // The estimate is off by a count or two at most; settle it on the exact formula.
  while (count > 0 && Percent(count - 1, total_) > percent) --count;
  while (Percent(count, total_) <= percent) ++count;
  return count;
}

void ProgressMeter::Send(int percent) {
  last_ = percent;
  if (sink_) sink_(percent);
  next_ = FirstCountAbove(percent);
}

void ProgressMeter::Reached(std::uint64_t done, bool every_step) {
  if (every_step) {
    while (next_ <= done) Send(Percent(next_, total_));
  } else {
    const int percent = Percent(done, total_);
    if (percent != last_) {  // also true before anything was sent
      Send(percent);
    } else {
      next_ = FirstCountAbove(percent);
    }
  }
}

}  // namespace vexmora
