// Progress and message sinks, and the meter that calls a sink only when the percentage changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vexmora {

using ProgressSink = std::function<void(int percent)>;
using MessageSink = std::function<void(const std::string& text)>;

inline constexpr const char* kCompleted = "Completed!";

// done / total x 100, division first, rounded to nearest with halves to even;
// 100 when total is 0. Not limited to 0..100.
int Percent(std::uint64_t done, std::uint64_t total);

class ProgressMeter {
 public:
  ProgressMeter(std::uint64_t total, const ProgressSink& sink) : total_(total), sink_(sink) {}

  // Sends `percent` and aims the next call at the byte count where the value moves on.
  void Send(int percent);
  // The value at `done`, sent when it differs from the last one.
  void Update(std::uint64_t done) {
    if (done >= next_) Reached(done, false);
  }
  // As if Update had been called at from + step, from + 2 x step, ... up to `count` steps.
  void UpdateSteps(std::uint64_t from, std::uint64_t step, std::uint64_t count) {
    const std::uint64_t end = from + step * count;
    while (end >= next_) {
      // The first step that reaches next_.
      from += next_ > from ? (next_ - from + step - 1) / step * step : step;
      Reached(from, false);
    }
  }
  // As if Update had been called for every count up to `done`.
  void UpdateThrough(std::uint64_t done) {
    if (done >= next_) Reached(done, true);
  }

 private:
  void Reached(std::uint64_t done, bool every_step);
  std::uint64_t FirstCountAbove(int percent) const;

  static constexpr int kNothingSent = -1;

  std::uint64_t total_;
  const ProgressSink& sink_;
  int last_ = kNothingSent;
  std::uint64_t next_ = 1;  // counts start at 1: the first byte or character done
};

}  // namespace vexmora
