// One thread per timer. The thread sleeps on its timer's condition variable until the next
// absolute deadline or a kill; the callback runs with no lock held. A kill from another
// thread waits until the thread has left its callback for good; a kill from the callback
// itself only marks the timer, and the thread ends when the callback returns. An id is
// forgotten only when its thread has finished.
#include "system/mmtimer/mmtimer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quba {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  UINT id = 0;
  std::chrono::milliseconds period{0};
  bool periodic = false;
  LPTIMECALLBACK cb = nullptr;
  DWORD_PTR user = 0;

  std::mutex mutex;
  std::condition_variable cv;
  bool killed = false;
  bool finished = false;  // the thread will call nothing any more
  std::thread::id thread_id;
};

struct Timers {
  std::mutex mutex;
  std::unordered_map<UINT, std::shared_ptr<Timer>> live;
  UINT next_id = 1;
};

Timers& timers() {
  static Timers* t = new Timers;  // timer threads may outlive static destruction
  return *t;
}

void forget(UINT id, const Timer* t) {
  auto& all = timers();
  std::lock_guard<std::mutex> lock(all.mutex);
  auto it = all.live.find(id);
  if (it != all.live.end() && it->second.get() == t) all.live.erase(it);
}

void run(std::shared_ptr<Timer> t) {
  auto deadline = Clock::now() + t->period;
  std::unique_lock<std::mutex> lock(t->mutex);
  t->thread_id = std::this_thread::get_id();
  t->cv.notify_all();
  for (;;) {
    if (t->cv.wait_until(lock, deadline, [&] { return t->killed; })) break;
    lock.unlock();
    t->cb(t->id, 0, t->user, 0, 0);
    lock.lock();
    if (t->killed || !t->periodic) break;
    deadline += t->period;
    // More than a whole period behind (a stalled machine): drop the missed ticks instead
    // of firing them in a burst; the phase stays that of the start.
    const auto now = Clock::now();
    if (now - deadline > t->period) deadline += ((now - deadline) / t->period) * t->period;
  }
  t->finished = true;
  t->cv.notify_all();
  lock.unlock();
  forget(t->id, t.get());
}

}  // namespace

UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK cb, DWORD_PTR dwUser,
                  UINT fuEvent) {
  (void)uResolution;
  if (!cb || uDelay < TIME_MIN_DELAY || uDelay > TIME_MAX_DELAY) return 0;
  if (fuEvent & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) return 0;
  auto t = std::make_shared<Timer>();
  t->period = std::chrono::milliseconds(uDelay);
  t->periodic = (fuEvent & TIME_PERIODIC) != 0;
  t->cb = cb;
  t->user = dwUser;
  auto& all = timers();
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    do {
      t->id = all.next_id++;
    } while (t->id == 0 || all.live.count(t->id));
    all.live.emplace(t->id, t);
  }
  // The thread id must be known before anyone can kill the timer from its callback.
  std::unique_lock<std::mutex> lock(t->mutex);
  try {
    std::thread(run, t).detach();
  } catch (const std::system_error&) {
    lock.unlock();
    forget(t->id, t.get());
    return 0;
  }
  t->cv.wait(lock, [&] { return t->thread_id != std::thread::id(); });
  return t->id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
  // The id stays known until the timer's thread has finished, so a kill from outside that
  // follows a kill from inside the callback still waits for that callback to return.
  std::shared_ptr<Timer> t;
  {
    auto& all = timers();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.live.find(uTimerID);
    if (it == all.live.end()) return MMSYSERR_INVALPARAM;
    t = it->second;
  }
  std::unique_lock<std::mutex> lock(t->mutex);
  if (t->finished) return MMSYSERR_INVALPARAM;  // over, only not yet forgotten
  t->killed = true;
  t->cv.notify_all();
  if (t->thread_id == std::this_thread::get_id()) return TIMERR_NOERROR;  // from its callback
  t->cv.wait(lock, [&] { return t->finished; });
  lock.unlock();
  forget(uTimerID, t.get());
  return TIMERR_NOERROR;
}

DWORD timeGetTime() {
  using namespace std::chrono;
  return DWORD(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace quba
