#include "conversion/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexmora {
namespace {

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
    for (std::uint64_t done = 64; done < total + 64; done += 64) {
      in_steps.UpdateThrough(done < total ? done : total);
    }
    EXPECT_EQ(through, expected);
  }
}

TEST(ProgressMeter, UpdateSendsOnlyTheValueReached) {
  std::vector<int> sent;
  const ProgressSink sink = [&](int p) { sent.push_back(p); };
  ProgressMeter meter(800, sink);
  meter.Send(0);
  meter.Update(100);
  meter.Update(101);
  meter.Update(300);
  meter.Update(800);
  EXPECT_EQ(sent, (std::vector<int>{0, 12, 13, 38, 100}));
}

}  // namespace
}  // namespace vexmora
