// The multimedia timer's period error and jitter over 1,000 ticks, at the 67 ms period of a
// 15 frames-a-second clip and at 10 ms. Each tick's time is taken on the timer's thread as
// the callback starts. Counters (milliseconds):
//   mean_err_ms   mean of (interval between ticks - period): a steady drift shows here
//   jitter_ms     standard deviation of the intervals
//   max_late_ms   largest lateness of a tick against its ideal time start + n * period
//   end_drift_ms  lateness of the last tick: what absolute deadlines keep near zero
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "system/mmtimer/mmtimer.h"

namespace {

using namespace quba;
using Clock = std::chrono::steady_clock;

constexpr int kTicks = 1000;

struct Record {
  std::vector<Clock::time_point> at = std::vector<Clock::time_point>(kTicks);
  std::atomic<int> n{0};
};

void tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* r = reinterpret_cast<Record*>(user);
  const int i = r->n.load(std::memory_order_relaxed);
  if (i < kTicks) {
    r->at[std::size_t(i)] = Clock::now();
    r->n.store(i + 1, std::memory_order_release);
  }
}

void BM_TimerPeriod(benchmark::State& state) {
  const UINT period = UINT(state.range(0));
  for (auto _ : state) {
    Record r;
    const auto start = Clock::now();
    const UINT id = timeSetEvent(period, 0, tick, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
    if (!id) {
      state.SkipWithError("timeSetEvent failed");
      return;
    }
    while (r.n.load(std::memory_order_acquire) < kTicks)
      std::this_thread::sleep_for(std::chrono::milliseconds(period));
    timeKillEvent(id);
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    double sum = 0, sum2 = 0, max_late = 0;
    for (int i = 1; i < kTicks; ++i) {
      const double interval = ms(r.at[std::size_t(i)] - r.at[std::size_t(i - 1)]);
      sum += interval;
      sum2 += interval * interval;
    }
    for (int i = 0; i < kTicks; ++i)
      max_late = std::max(max_late, ms(r.at[std::size_t(i)] - start) - double(period) * (i + 1));
    const double n = kTicks - 1, mean = sum / n;
    state.SetIterationTime(ms(r.at[kTicks - 1] - start) / 1000.0);
    state.counters["mean_err_ms"] = mean - double(period);
    state.counters["jitter_ms"] = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    state.counters["max_late_ms"] = max_late;
    state.counters["end_drift_ms"] = ms(r.at[kTicks - 1] - start) - double(period) * kTicks;
  }
}
BENCHMARK(BM_TimerPeriod)->Arg(67)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
