// The window table: handles of our windows, their window procedures and the native ids
// that also name them; delivering a message to a window procedure.
#include "framework/window_table.h"

#include <map>
#include <memory>
#include <mutex>

#include "framework/application.h"
#include "framework/message_queue.h"
#include "system/base/message_poster.h"

namespace quba {

namespace {

struct WindowRecord {
  HWND handle = 0;
  TWinControl* control = nullptr;
  std::function<void(TMessage&)> proc;
  detail::NativeWindow native = 0;
};

struct Table {
  Table() { detail::NoteGuiThread(); }
  std::mutex mutex;  // guards windows, natives, next (timer threads post)
  std::map<HWND, std::shared_ptr<WindowRecord>> windows;
  std::map<detail::NativeWindow, HWND> natives;
  HWND next = detail::kNativeIdBound;
};

Table& T() {
  static Table* t = new Table;  // lives to the end of the process (timer threads post late)
  return *t;
}

std::shared_ptr<WindowRecord> Lookup(HWND h) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  auto it = t.windows.find(h);
  if (it != t.windows.end()) return it->second;
  auto n = t.natives.find(static_cast<detail::NativeWindow>(h));
  if (n != t.natives.end()) {
    auto w = t.windows.find(n->second);
    if (w != t.windows.end()) return w->second;
  }
  return nullptr;
}

// The system layer posts to our windows (sound and timer notifications) through
// PostMessage once there is a window to post to.
struct PosterInstaller {
  PosterInstaller() {
    set_message_poster([](HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessage(h, m, w, l) != 0; });
  }
};

}  // namespace

namespace detail {

HWND RegisterWindow(TWinControl* control, std::function<void(TMessage&)> proc) {
  static PosterInstaller installer;
  Table& t = T();
  auto rec = std::make_shared<WindowRecord>();
  rec->control = control;
  rec->proc = std::move(proc);
  std::lock_guard lock(t.mutex);
  rec->handle = ++t.next;
  t.windows[rec->handle] = rec;
  return rec->handle;
}

void UnregisterWindow(HWND handle) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  auto it = t.windows.find(handle);
  if (it == t.windows.end()) return;
  if (it->second->native) t.natives.erase(it->second->native);
  t.windows.erase(it);
  // Messages still queued for it are dropped when they come up.
}

void SetNativeWindow(HWND handle, NativeWindow native) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  auto it = t.windows.find(handle);
  if (it == t.windows.end()) return;
  if (it->second->native) t.natives.erase(it->second->native);
  it->second->native = native;
  if (native) t.natives[native] = handle;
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

}  // namespace detail

HWND AllocateHWnd(std::function<void(TMessage& Message)> proc) {
  return detail::RegisterWindow(nullptr, std::move(proc));
}

void DeallocateHWnd(HWND hWnd) { detail::UnregisterWindow(hWnd); }

bool IsWindowHandle(HWND hWnd) { return Lookup(hWnd) != nullptr; }

}  // namespace quba
