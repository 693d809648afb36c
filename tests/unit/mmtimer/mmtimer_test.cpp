// The multimedia timer: arguments, one-shot and periodic callbacks, and above all killing:
// from the callback itself, from another thread while a callback runs, and many at once.
// Nothing here asserts how precise the period is (the benchmark measures that); waits only
// bound how long a test may hang.
#include "system/mmtimer/mmtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quba {
namespace {

using namespace std::chrono_literals;

// Waits until pred holds; false after a generous limit.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Probe {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<UINT> seen_id{0};
  std::atomic<int> kill_at{-1};  // the callback kills its own timer on this call
  std::atomic<MMRESULT> kill_result{~0u};
  std::atomic<int> spin_us{0};
};

void CALLBACK_probe(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* p = reinterpret_cast<Probe*>(user);
  p->inside = true;
  p->seen_id = id;
  const int n = ++p->calls;
  if (p->spin_us > 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(p->spin_us);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  if (n == p->kill_at) p->kill_result = timeKillEvent(id);
  p->inside = false;
}

TEST(MmTimer, RefusesBadArguments) {
  Probe p;
  const auto user = reinterpret_cast<DWORD_PTR>(&p);
  EXPECT_EQ(timeSetEvent(0, 0, CALLBACK_probe, user, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(0xFFFFFFFFu, 0, CALLBACK_probe, user, TIME_PERIODIC), 0u)
      << "the period of a clip with rate 0";
  EXPECT_EQ(timeSetEvent(TIME_MAX_DELAY + 1, 0, CALLBACK_probe, user, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, nullptr, user, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, CALLBACK_probe, user, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET), 0u);
  EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeKillEvent(0x7FFFFFFF), MMSYSERR_INVALPARAM);
  EXPECT_EQ(p.calls, 0);
}

TEST(MmTimer, OneShotFiresOnceWithItsIdAndUserData) {
  Probe p;
  const UINT id = timeSetEvent(5, 0, CALLBACK_probe, reinterpret_cast<DWORD_PTR>(&p), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(eventually([&] { return p.calls == 1; }));
  EXPECT_EQ(p.seen_id, id);
  // Its id goes away after the callback (a kill racing with that still succeeds once);
  // nothing fires again.
  ASSERT_TRUE(eventually([&] { return timeKillEvent(id) == MMSYSERR_INVALPARAM; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(p.calls, 1);
}

TEST(MmTimer, PeriodicKeepsFiringUntilKilledAndKillingTwiceIsAnError) {
  Probe p;
  const UINT id = timeSetEvent(2, 0, CALLBACK_probe, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(eventually([&] { return p.calls >= 5; }));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(MmTimer, KillFromItsOwnCallbackReturnsAtOnceAndEndsTheTimer) {
  Probe p;
  p.kill_at = 3;
  const UINT id = timeSetEvent(1, 0, CALLBACK_probe, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(eventually([&] { return p.kill_result != ~0u; })) << "the kill deadlocked";
  EXPECT_EQ(p.kill_result, TIMERR_NOERROR);
  // The callback that killed its timer still runs to its end: p must outlive it.
  ASSERT_TRUE(eventually([&] { return !p.inside; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(p.calls, 3);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

// A callback that kills its own timer and then goes on (posting a message, say) while the
// owner kills the same timer from outside: the outside kill waits for that callback.
struct SelfKill {
  std::atomic<bool> killed_inside{false};
  std::atomic<bool> returned{false};
};

void CALLBACK_self_kill_then_linger(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* s = reinterpret_cast<SelfKill*>(user);
  if (s->killed_inside.exchange(true)) return;
  timeKillEvent(id);
  std::this_thread::sleep_for(50ms);
  s->returned = true;
}

TEST(MmTimer, KillFromOutsideWaitsForACallbackThatKilledItsOwnTimer) {
  SelfKill s;
  const UINT id = timeSetEvent(1, 0, CALLBACK_self_kill_then_linger,
                               reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(eventually([&] { return s.killed_inside.load(); }));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_TRUE(s.returned) << "the outside kill returned while the callback still ran";
  EXPECT_TRUE(eventually([&] { return timeKillEvent(id) == MMSYSERR_INVALPARAM; }));
}

// What a player's destructor relies on: once timeKillEvent returns, no callback of that
// timer is running and none starts, even when the kill lands in the middle of one.
TEST(MmTimer, AfterKillReturnsNoCallbackRunsAnyMore) {
  for (int round = 0; round < 100; ++round) {
    Probe p;
    p.spin_us = 300;  // long callbacks: kills often land inside one
    const UINT id =
        timeSetEvent(1, 0, CALLBACK_probe, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 10)));
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_FALSE(p.inside) << "round " << round << ": a callback still runs";
    const int calls = p.calls;
    std::this_thread::sleep_for(3ms);
    EXPECT_EQ(p.calls, calls) << "round " << round << ": a callback ran after the kill";
  }
}

TEST(MmTimer, ManyTimersRunAtOnceAndAreKilledFromManyThreads) {
  constexpr int kTimers = 48;
  std::vector<Probe> probes(kTimers);
  std::vector<UINT> ids;
  for (auto& p : probes) {
    p.spin_us = 50;
    ids.push_back(timeSetEvent(2, 0, CALLBACK_probe, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC));
    ASSERT_NE(ids.back(), 0u);
  }
  std::vector<UINT> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "ids are unique";
  ASSERT_TRUE(eventually([&] {
    for (auto& p : probes)
      if (p.calls < 3) return false;
    return true;
  }));
  std::vector<std::thread> killers;
  std::atomic<int> failures{0};
  for (int k = 0; k < 4; ++k)
    killers.emplace_back([&, k] {
      for (int i = k; i < kTimers; i += 4)
        if (timeKillEvent(ids[std::size_t(i)]) != TIMERR_NOERROR || probes[std::size_t(i)].inside)
          ++failures;
    });
  for (auto& t : killers) t.join();
  EXPECT_EQ(failures, 0);
  std::vector<int> after;
  for (auto& p : probes) after.push_back(p.calls);
  std::this_thread::sleep_for(10ms);
  for (int i = 0; i < kTimers; ++i) EXPECT_EQ(probes[std::size_t(i)].calls, after[std::size_t(i)]);
}

// A callback of one timer may kill another timer; it then waits for that timer only.
struct Pair {
  std::atomic<UINT> other{0};
  std::atomic<int> calls{0};
  std::atomic<MMRESULT> result{~0u};
};
void CALLBACK_kill_other(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* p = reinterpret_cast<Pair*>(user);
  if (++p->calls == 2) p->result = timeKillEvent(p->other);
}

TEST(MmTimer, ACallbackMayKillAnotherTimer) {
  Probe victim;
  Pair pair;
  const UINT v = timeSetEvent(1, 0, CALLBACK_probe, reinterpret_cast<DWORD_PTR>(&victim), TIME_PERIODIC);
  pair.other = v;
  const UINT k =
      timeSetEvent(3, 0, CALLBACK_kill_other, reinterpret_cast<DWORD_PTR>(&pair), TIME_PERIODIC);
  ASSERT_TRUE(eventually([&] { return pair.result != ~0u; }));
  EXPECT_EQ(pair.result, TIMERR_NOERROR);
  const int calls = victim.calls;
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(victim.calls, calls);
  EXPECT_EQ(timeKillEvent(k), TIMERR_NOERROR);
}

}  // namespace
}  // namespace quba
