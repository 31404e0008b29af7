/*
 * Checks the rounding of Percent and the values a ProgressMeter passes to its sink. The sink
 * appends each value to a vector, which is compared with literals, with a plain loop over Percent,
 * or with a second meter fed one step at a time.
 */
#include "conversion/base/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexmora {
namespace {

// Rounding half up would give 13 for 12.5. A total of zero counts as finished, which also avoids a
// division by zero.
TEST(Percent, HalvesGoToEven) {
  EXPECT_EQ(Percent(100, 800), 12);  // 12.5
  EXPECT_EQ(Percent(300, 800), 38);  // 37.5
  EXPECT_EQ(Percent(100000, 108172), 92);
  EXPECT_EQ(Percent(3, 2), 150);  // not limited
  EXPECT_EQ(Percent(0, 0), 100);
}

// Calling the sink only on a change must send what a call per count would show.
TEST(ProgressMeter, SendsEveryChangeOnce) {
  for (std::uint64_t total : {1ull, 3ull, 7ull, 100ull, 800ull, 12345ull, 1000003ull}) {
    SCOPED_TRACE(total);
    std::vector<int> expected, by_count, through;
    // No percentage is -1, so the first value is recorded even when it is 0, as for 1 of 1000003.
    int last = -1;
    for (std::uint64_t done = 1; done <= total; ++done) {
      if (Percent(done, total) != last) expected.push_back(last = Percent(done, total));
    }
    const ProgressSink count_sink = [&](int p) { by_count.push_back(p); };
    ProgressMeter per_count(total, count_sink);
    for (std::uint64_t done = 1; done <= total; ++done) per_count.Update(done);
    EXPECT_EQ(by_count, expected);

    const ProgressSink through_sink = [&](int p) { through.push_back(p); };
    ProgressMeter in_steps(total, through_sink);
    // The bound lets exactly one step reach or pass the total, and that one is cut to it: a total
    // of 100 gives 64, then 100. UpdateThrough must also send the values it jumps over, so a total
    // of 3 sends 33, 67 and 100 from a single call.
    for (std::uint64_t done = 64; done < total + 64; done += 64) {
      in_steps.UpdateThrough(done < total ? done : total);
    }
    EXPECT_EQ(through, expected);
  }
}

// A batch of equal steps sends what a call per step would, whatever the step and the start.
TEST(ProgressMeter, StepsSendWhatEachStepWould) {
  for (std::uint64_t total : {1ull, 100ull, 800ull, 12345ull, 1000003ull}) {
    for (std::uint64_t step : {1ull, 7ull, 142ull, 5000ull}) {
      SCOPED_TRACE(std::to_string(total) + " by " + std::to_string(step));
      std::vector<int> per_step, batched;
      const ProgressSink step_sink = [&](int p) { per_step.push_back(p); };
      const ProgressSink batch_sink = [&](int p) { batched.push_back(p); };
      ProgressMeter one(total, step_sink);
      ProgressMeter many(total, batch_sink);
      std::uint64_t done = 3;  // not at a step's multiple
      one.Update(done);
      many.Update(done);
      for (std::uint64_t count : {1ull, 5ull, 16ull, 1000ull}) {
        for (std::uint64_t i = 1; i <= count; ++i) one.Update(done + i * step);
        // Takes the count before the batch, so done moves on only afterwards: from 3 by 7, five
        // steps cover 10 to 38. Small totals are overrun, which checks values above 100 too.
        many.UpdateSteps(done, step, count);
        done += count * step;
      }
      EXPECT_EQ(batched, per_step);
    }
  }
}

TEST(ProgressMeter, UpdateSendsOnlyTheValueReached) {
  std::vector<int> sent;
  const ProgressSink sink = [&](int p) { sent.push_back(p); };
  ProgressMeter meter(800, sink);
  meter.Send(0);
  // 101 of 800 is 12.625, hence 13; the jump to 300 sends 38 and none of the values between.
  meter.Update(100);
  meter.Update(101);
  meter.Update(300);
  meter.Update(800);
  EXPECT_EQ(sent, (std::vector<int>{0, 12, 13, 38, 100}));
}

}  // namespace
}  // namespace vexmora
