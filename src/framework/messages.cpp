// Sending: SendMessage through the window-procedure hooks, the hooks themselves, and
// messages to windows of other processes.
#include "framework/messages.h"

#include <memory>
#include <vector>

#include "framework/application.h"
#include "framework/display_driver.h"
#include "framework/message_queue.h"
#include "framework/window_table.h"

namespace quba {

namespace {

// An HHOOK is the address of one of these records; CallNextHookEx and UnhookWindowsHookEx only
// compare it with the list entries and never dereference it, so an unknown handle simply matches
// nothing.
struct Hook {
  HOOKPROC proc;
  DWORD thread;
};

// GUI thread only; newest first.
std::vector<std::shared_ptr<Hook>>& Hooks() {
  // Built once, on first use, so that NoteGuiThread runs before the list exists; never deleted, so
  // it outlives static destruction at exit.
  static std::vector<std::shared_ptr<Hook>>* hooks = [] {
    detail::NoteGuiThread();
    return new std::vector<std::shared_ptr<Hook>>;
  }();
  return *hooks;
}

}  // namespace

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!detail::IsGuiThread()) {
    PostMessage(hWnd, Msg, wParam, lParam);
    return 0;
  }
  HWND target = detail::ResolveHandle(hWnd);
  if (!target) return 0;
  auto& hooks = Hooks();
  if (!hooks.empty()) {
    TWinControl* control = detail::ControlOf(target);
    CWPSTRUCT cwp{lParam, wParam, Msg, target};
    // This copy keeps the record alive when the hook unhooks itself from within its own call.
    std::shared_ptr<Hook> first = hooks.front();
    try {
      first->proc(HC_ACTION, 1, reinterpret_cast<LPARAM>(&cwp));
    } catch (const std::exception& e) {
      // A throwing hook does not stop the message: the exception is reported here and delivery
      // goes on below.
      Application->HandleException(control, e);
    }
  }
  TMessage m{Msg, wParam, lParam, 0};
  return detail::DeliverMessage(target, m);
}

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  if (idHook != WH_CALLWNDPROC || !lpfn) return nullptr;
  if (dwThreadId != 0 && dwThreadId != GetCurrentThreadId()) return nullptr;
  if (!detail::IsGuiThread()) return nullptr;
  auto hook = std::make_shared<Hook>(Hook{lpfn, GetCurrentThreadId()});
  Hooks().insert(Hooks().begin(), hook);
  return reinterpret_cast<HHOOK>(hook.get());
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  auto& hooks = Hooks();
  // With hooks C, B, A in the list, C's handle leads to B and A's to nothing, which returns 0. A
  // hook that has already removed itself is not found either, so its chain ends there.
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
  auto& hooks = Hooks();
  for (auto it = hooks.begin(); it != hooks.end(); ++it)
    if (reinterpret_cast<HHOOK>(it->get()) == hhk) {
      hooks.erase(it);
      return 1;
    }
  return 0;
}

bool SendExternalMessage(std::uintptr_t window, UINT Msg, WPARAM wParam, LPARAM lParam) {
  detail::DisplayDriver& driver = detail::Driver();
  return driver.Has(detail::DriverCap::kExternalMessages) &&
         driver.SendWindowMessage(window, Msg, wParam, lParam);
}

}  // namespace quba
