// The window table, the GUI thread's queue of posted messages, sending through the
// window-procedure hooks, and messages from other processes (X ClientMessage).
#include "framework/messages.h"

#include <sys/syscall.h>
#include <unistd.h>


#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/application.h"
#include "framework/fw_internal.h"
#include "system/base/message_poster.h"

#include <FL/Fl.H>
#include <X11/Xlib.h>
#undef KeyPress
#undef KeyRelease

namespace quba {

namespace {

struct WindowRecord {
  HWND handle = 0;
  TWinControl* control = nullptr;
  std::function<void(TMessage&)> proc;
  unsigned long xid = 0;
};

struct Posted {
  HWND handle;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

struct Hook {
  HOOKPROC proc;
  DWORD thread;
};

struct State {
  std::mutex mutex;  // guards windows, aliases, queue
  std::map<HWND, std::shared_ptr<WindowRecord>> windows;
  std::map<unsigned long, HWND> xids;
  std::deque<Posted> queue;
  HWND next = 0x40000000;  // above every X11 resource id (29 bits)
  std::vector<std::shared_ptr<Hook>> hooks;  // GUI thread only; newest first
  std::thread::id gui = std::this_thread::get_id();
  std::atomic<bool> wakePending{false};
  bool inOwnWait = false;
};

State& S() {
  static State* s = new State;  // lives to the end of the process (timer threads post late)
  return *s;
}

std::shared_ptr<WindowRecord> Lookup(HWND h) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(h);
  if (it != s.windows.end()) return it->second;
  auto x = s.xids.find(static_cast<unsigned long>(h));
  if (x != s.xids.end()) {
    auto w = s.windows.find(x->second);
    if (w != s.windows.end()) return w->second;
  }
  return nullptr;
}

void OnAwake(void*) {
  State& s = S();
  s.wakePending = false;
  if (s.inOwnWait) return;  // our loop dispatches after its wait returns
  // A modal loop of someone else's (a message box, a dialog) is running: serve our
  // windows from here, as a platform modal loop dispatches every message.
  detail::CallbackScope scope;
  while (detail::DispatchOnePosted()) {
  }
  detail::PaintInvalid();
}

struct PosterInstaller {
  PosterInstaller() {
    set_message_poster([](HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessage(h, m, w, l) != 0; });
  }
};

}  // namespace

namespace detail {

HWND RegisterWindow(TWinControl* control, std::function<void(TMessage&)> proc) {
  static PosterInstaller installer;
  State& s = S();
  auto rec = std::make_shared<WindowRecord>();
  rec->control = control;
  rec->proc = std::move(proc);
  std::lock_guard lock(s.mutex);
  rec->handle = ++s.next;
  s.windows[rec->handle] = rec;
  return rec->handle;
}

void UnregisterWindow(HWND handle) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(handle);
  if (it == s.windows.end()) return;
  if (it->second->xid) s.xids.erase(it->second->xid);
  s.windows.erase(it);
  // Messages still queued for it are dropped when they come up.
}

void SetWindowXid(HWND handle, unsigned long xid) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(handle);
  if (it == s.windows.end()) return;
  if (it->second->xid) s.xids.erase(it->second->xid);
  it->second->xid = xid;
  if (xid) s.xids[xid] = handle;
}

HWND ResolveHandle(HWND handle) {
  auto rec = Lookup(handle);
  return rec ? rec->handle : 0;
}

TWinControl* ControlOf(HWND handle) {
  auto rec = Lookup(handle);
  return rec ? rec->control : nullptr;
}

LRESULT DeliverMessage(HWND handle, TMessage& m) {
  auto rec = Lookup(handle);
  if (!rec || !rec->proc) return 0;
  TObject* sender = rec->control;
  try {
    rec->proc(m);
  } catch (const std::exception& e) {
    Application->HandleException(sender, e);
  } catch (...) {
    Application->HandleException(sender);
  }
  return m.Result;
}

bool HasPostedMessages() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return !s.queue.empty();
}

bool DispatchOnePosted() {
  State& s = S();
  Posted p;
  {
    std::lock_guard lock(s.mutex);
    if (s.queue.empty()) return false;
    p = s.queue.front();
    s.queue.pop_front();
  }
  TMessage m{p.msg, p.wparam, p.lparam, 0};
  DeliverMessage(p.handle, m);
  return true;
}

bool IsGuiThread() { return std::this_thread::get_id() == S().gui; }

void WakeLoop() {
  State& s = S();
  if (!s.wakePending.exchange(true)) Fl::awake(OnAwake, nullptr);
}

OwnWaitScope::OwnWaitScope() : saved(S().inOwnWait) { S().inOwnWait = true; }
OwnWaitScope::~OwnWaitScope() { S().inOwnWait = saved; }
CallbackScope::CallbackScope() : saved(S().inOwnWait) { S().inOwnWait = false; }
CallbackScope::~CallbackScope() { S().inOwnWait = saved; }

}  // namespace detail

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  {
    std::lock_guard lock(s.mutex);
    HWND target = 0;
    if (s.windows.count(hWnd)) target = hWnd;
    else if (auto x = s.xids.find(static_cast<unsigned long>(hWnd)); x != s.xids.end()) target = x->second;
    if (!target) return 0;
    s.queue.push_back(Posted{target, Msg, wParam, lParam});
  }
  detail::WakeLoop();
  return 1;
}

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!detail::IsGuiThread()) {
    PostMessage(hWnd, Msg, wParam, lParam);
    return 0;
  }
  auto rec = Lookup(hWnd);
  if (!rec) return 0;
  State& s = S();
  if (!s.hooks.empty()) {
    CWPSTRUCT cwp{lParam, wParam, Msg, rec->handle};
    std::shared_ptr<Hook> first = s.hooks.front();
    try {
      first->proc(HC_ACTION, 1, reinterpret_cast<LPARAM>(&cwp));
    } catch (const std::exception& e) {
      Application->HandleException(rec->control, e);
    }
  }
  TMessage m{Msg, wParam, lParam, 0};
  return detail::DeliverMessage(rec->handle, m);
}

HWND AllocateHWnd(std::function<void(TMessage& Message)> proc) {
  return detail::RegisterWindow(nullptr, std::move(proc));
}

void DeallocateHWnd(HWND hWnd) { detail::UnregisterWindow(hWnd); }

bool IsWindowHandle(HWND hWnd) { return Lookup(hWnd) != nullptr; }

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  if (idHook != WH_CALLWNDPROC || !lpfn) return nullptr;
  if (dwThreadId != 0 && dwThreadId != GetCurrentThreadId()) return nullptr;
  if (!detail::IsGuiThread()) return nullptr;
  auto hook = std::make_shared<Hook>(Hook{lpfn, GetCurrentThreadId()});
  S().hooks.insert(S().hooks.begin(), hook);
  return reinterpret_cast<HHOOK>(hook.get());
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  auto& hooks = S().hooks;
  std::shared_ptr<Hook> next;
  for (std::size_t i = 0; i < hooks.size(); ++i)
    if (reinterpret_cast<HHOOK>(hooks[i].get()) == hhk) {
      if (i + 1 < hooks.size()) next = hooks[i + 1];
      break;
    }
  if (!next) return 0;
  return next->proc(nCode, wParam, lParam);
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  auto& hooks = S().hooks;
  for (auto it = hooks.begin(); it != hooks.end(); ++it)
    if (reinterpret_cast<HHOOK>(it->get()) == hhk) {
      hooks.erase(it);
      return 1;
    }
  return 0;
}

DWORD GetCurrentThreadId() { return DWORD(::syscall(SYS_gettid)); }

namespace {
std::atomic<bool> gSendFailed{false};
int IgnoreXError(Display*, XErrorEvent*) {
  gSendFailed = true;
  return 0;
}
}  // namespace

bool SendExternalMessage(unsigned long xwindow, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // A window that does not exist must not end this process (Xlib's default handler
  // exits on BadWindow).
  static std::mutex sendMutex;
  std::lock_guard lock(sendMutex);
  gSendFailed = false;
  auto previous = XSetErrorHandler(IgnoreXError);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = d;
  ev.xclient.window = xwindow;
  ev.xclient.message_type = XInternAtom(d, "_QUBA_WINDOW_MESSAGE", 0);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(Msg);
  ev.xclient.data.l[1] = long(wParam);
  ev.xclient.data.l[2] = long(lParam);
  XSendEvent(d, xwindow, 0, NoEventMask, &ev);
  XSync(d, 0);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return !gSendFailed;
}

}  // namespace quba
