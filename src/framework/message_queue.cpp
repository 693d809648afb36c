// The GUI thread's queue of posted messages: PostMessage from any thread, dispatch by the
// loop, and the wake-up that also serves our windows while someone else's modal loop runs.
#include "framework/message_queue.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "framework/messages.h"
#include "framework/paint_queue.h"
#include "framework/window_table.h"

#include <FL/Fl.H>

namespace quba {

namespace {

struct Posted {
  HWND handle;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

struct Queue {
  Queue() { detail::NoteGuiThread(); }
  std::mutex mutex;  // guards posted
  std::deque<Posted> posted;
  std::atomic<bool> wakePending{false};
  bool inOwnWait = false;
  bool idlePosting = false;  // GUI thread only: IdlePostScope
};

Queue& Q() {
  static Queue* q = new Queue;  // lives to the end of the process (timer threads post late)
  return *q;
}

std::thread::id GuiThread() {
  static const std::thread::id id = std::this_thread::get_id();
  return id;
}

void OnAwake(void*) {
  Queue& q = Q();
  q.wakePending = false;
  if (q.inOwnWait) return;  // our loop dispatches after its wait returns
  // A modal loop of someone else's (a message box, a dialog) is running: serve our
  // windows from here, as a platform modal loop dispatches every message.
  detail::CallbackScope scope;
  while (detail::DispatchOnePosted()) {
  }
  detail::PaintInvalid();
}

}  // namespace

namespace detail {

bool HasPostedMessages() {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  return !q.posted.empty();
}

bool DispatchOnePosted() {
  Queue& q = Q();
  Posted p;
  {
    std::lock_guard lock(q.mutex);
    if (q.posted.empty()) return false;
    p = q.posted.front();
    q.posted.pop_front();
  }
  TMessage m{p.msg, p.wparam, p.lparam, 0};
  DeliverMessage(p.handle, m);
  return true;
}

void WakeLoop() {
  Queue& q = Q();
  if (!q.wakePending.exchange(true)) Fl::awake(OnAwake, nullptr);
}

void NoteGuiThread() { GuiThread(); }

bool IsGuiThread() { return std::this_thread::get_id() == GuiThread(); }

OwnWaitScope::OwnWaitScope() : saved(Q().inOwnWait) { Q().inOwnWait = true; }
OwnWaitScope::~OwnWaitScope() { Q().inOwnWait = saved; }
IdlePostScope::IdlePostScope() : saved(Q().idlePosting) { Q().idlePosting = true; }
IdlePostScope::~IdlePostScope() { Q().idlePosting = saved; }
CallbackScope::CallbackScope() : saved(Q().inOwnWait) { Q().inOwnWait = false; }
CallbackScope::~CallbackScope() { Q().inOwnWait = saved; }

}  // namespace detail

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND target = detail::ResolveHandle(hWnd);
  if (!target) return 0;
  {
    Queue& q = Q();
    std::lock_guard lock(q.mutex);
    q.posted.push_back(Posted{target, Msg, wParam, lParam});
  }
  // Only the GUI thread reads idlePosting; another thread's post always wakes the loop.
  if (!(detail::IsGuiThread() && Q().idlePosting)) detail::WakeLoop();
  return 1;
}

}  // namespace quba
