// The overlap hook: one window-procedure hook for every player of the process. It sees
// each message sent on the GUI thread; when a window of a player's form that overlaps the
// player on the screen repaints, erases or changes size, the player's copy of its
// background is stale: the hook marks it so and invalidates the player, whose next paint
// captures the background again.
//
// Messages delivered straight to a window procedure (Perform, as PaintTo does while a
// player captures its background) do not pass the hook, so a capture never triggers one.
#include "aviplay/aviplay.h"
#include "framework/winuser.h"

namespace quba {

namespace {

HHOOK AVIPlayHook = nullptr;

// The class library's reflected notifications: its base plus a window message below $01F4.
constexpr UINT kReflectedFirst = CN_BASE + 1;
constexpr UINT kReflectedLast = CN_BASE + 0x01F3;

}  // namespace

TList& AVIPlayList() {
  static TList list;  // lives for the whole run
  return list;
}

bool AVIPlayHookInstalled() { return AVIPlayHook != nullptr; }

bool OverlapsControl(TDCAVIPlay* Player, const CWPSTRUCT* Record) {
  TWinControl* w = FindControl(Record->hwnd);
  const bool concerns =
      (w && !dynamic_cast<TDCAVIPlay*>(w) && Player->HandleAllocated() &&
       w->Owner() == Player->Owner()) ||
      static_cast<TComponent*>(w) == Player->Owner();
  if (!concerns) return false;
  RECT a{}, b{}, overlap{};
  GetWindowRect(Record->hwnd, &a);
  GetWindowRect(Player->Handle(), &b);
  return IntersectRect(&overlap, &a, &b) != 0;
}

LRESULT CallWndHook(int Code, WPARAM WParam, LPARAM LParam) {
  const LRESULT result = CallNextHookEx(AVIPlayHook, Code, WParam, LParam);
  const auto* record = reinterpret_cast<const CWPSTRUCT*>(LParam);
  if (!record) return result;
  const UINT msg = record->message;
  if (msg != WM_SIZE && msg != WM_PAINT && msg != WM_ERASEBKGND &&
      !(msg >= kReflectedFirst && msg <= kReflectedLast))
    return result;
  TList& players = AVIPlayList();
  for (int i = 0; i < players.Count(); ++i) {
    auto* player = players.Item<TDCAVIPlay>(i);
    if (player->FTransparent && OverlapsControl(player, record)) {
      player->FNeedBackground = true;
      const TRect client = player->ClientRect();
      InvalidateRect(player->Handle(), &client, 1);  // erase too
    }
  }
  return result;
}

void TDCAVIPlay::RegisterControl() {
  TList& players = AVIPlayList();
  if (players.Count() == 0)
    AVIPlayHook = SetWindowsHookExA(WH_CALLWNDPROC, &CallWndHook, nullptr, GetCurrentThreadId());
  players.Add(this);
}

void TDCAVIPlay::UnregisterControl() {
  TList& players = AVIPlayList();
  players.Remove(this);
  if (players.Count() == 0) {
    UnhookWindowsHookEx(AVIPlayHook);
    AVIPlayHook = nullptr;
  }
}

}  // namespace quba
