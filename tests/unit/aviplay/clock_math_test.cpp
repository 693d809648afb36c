// The clock's arithmetic on its own: frame periods and the frames a playback shows.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "aviplay/aviplay_clock.h"

namespace quba {
namespace {

TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
  struct Case { std::int32_t a, b, c, want; };
  const Case cases[] = {
      {1, 1000, 15, 67},  {1, 1000, 30, 33},   {2, 1000, 25, 80},  {1, 1000, 0, -1},
      {1, 1, 2, 1},       {-1, 1, 2, -1},      {1, -1, 2, -1},     {-1, -1, 2, 1},
      {3, 1, 2, 2},       {5, 1, 4, 1},        {7, 1, 4, 2},       {-7, 1, 4, -2},
      {1, 1, -3, 0},      {2, 1, -3, -1},      {0, 5, 7, 0},
      // the 64-bit intermediate keeps large products exact
      {100000, 100000, 100000, 100000},        {INT_MAX, 2, 2, INT_MAX},
      // results beyond 32 bits fail like a zero divisor
      {INT_MAX, 2, 1, -1},                     {INT_MIN, 2, 1, -1},
      {-(1 << 30), 4, 2, INT_MIN},
  };
  for (const Case& k : cases)
    EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.want) << k.a << " * " << k.b << " / " << k.c;
}

// Runs Play(from, to, count) for `ticks` ticks: the frames painted, in order, and the
// tick (1-based) that ended the playback, or 0.
struct PlayRun {
  std::vector<int> shown;
  int ended_at = 0;
};

PlayRun play(int from, int to, int count, int ticks) {
  PlayRun run;
  std::int32_t current = from, repeats = count;
  for (int tick = 1; tick <= ticks; ++tick) {
    if (ClockStep(current, repeats, from, to) == TTickOutcome::tkEnded) {
      run.ended_at = tick;
      EXPECT_EQ(current, run.shown.empty() ? from : run.shown.back()) << "the last frame stays";
      break;
    }
    run.shown.push_back(current);
  }
  return run;
}

TEST(ClockStep, FrameOrderOfAPlayback) {
  struct Case {
    int from, to, count;
    std::vector<int> shown;
    int ended_at;
  };
  const Case cases[] = {
      // first pass from F + 1, later passes from F; the end one period after the last T
      {1, 5, 2, {2, 3, 4, 5, 1, 2, 3, 4, 5}, 10},
      {1, 5, 1, {2, 3, 4, 5}, 5},
      {0, 2, 3, {1, 2, 0, 1, 2, 0, 1, 2}, 9},
      // 0 or below: endless
      {1, 5, 0, {2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2}, 0},
      {1, 5, -1, {2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2}, 0},
      // T = F or T < F: every tick is an end of range showing F; n passes end at tick n
      {3, 3, 2, {3}, 2},
      {5, 2, 3, {5, 5}, 3},
      {3, 3, 0, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 0},
  };
  for (const Case& k : cases) {
    PlayRun run = play(k.from, k.to, k.count, 16);
    EXPECT_EQ(run.shown, k.shown) << "Play(" << k.from << ", " << k.to << ", " << k.count << ")";
    EXPECT_EQ(run.ended_at, k.ended_at) << "Play(" << k.from << ", " << k.to << ", " << k.count << ")";
  }
}

TEST(ClockStep, ReportsTheWrapThatRestartsTheSound) {
  std::int32_t current = 4, repeats = 2;
  EXPECT_EQ(ClockStep(current, repeats, 1, 5), TTickOutcome::tkNext);
  EXPECT_EQ(ClockStep(current, repeats, 1, 5), TTickOutcome::tkWrapped);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(repeats, 1);
  EXPECT_EQ(ClockStep(current, repeats, 1, 5), TTickOutcome::tkNext);
}

TEST(ClockStep, ReadsTheRangeLiveEveryTick) {
  std::int32_t current = 1, repeats = 1;
  ClockStep(current, repeats, 1, 9);  // 2
  ClockStep(current, repeats, 1, 9);  // 3
  // StopFrame lowered below the position: the next tick is an end of range
  EXPECT_EQ(ClockStep(current, repeats, 1, 2), TTickOutcome::tkEnded);
  EXPECT_EQ(current, 3);
  // StartFrame raised while endless: the wrap goes to the new start
  current = 9, repeats = 0;
  EXPECT_EQ(ClockStep(current, repeats, 6, 9), TTickOutcome::tkWrapped);
  EXPECT_EQ(current, 6);
}

}  // namespace
}  // namespace quba
