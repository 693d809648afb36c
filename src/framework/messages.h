// Window messages: the message record, the numbers the program uses, posting and sending,
// and the window-procedure hooks.
//
// Every window of the program (each TWinControl, each timer's hidden window, every window
// made by AllocateHWnd) has a handle and a window procedure. Handles are process-unique
// ids, stable for the window's life; a shown window is also found by its native window id,
// the display's own (on X11 the X window id; FindControl, PostMessage and SendMessage
// accept either).
//
//  * PostMessage queues the message for the GUI thread's loop and wakes it; it is safe from
//    any thread. Posted messages are dispatched in order by the loop (TApplication) and do
//    not pass the hooks.
//  * SendMessage, on the GUI thread, first calls the installed WH_CALLWNDPROC hooks (the
//    most recently installed first; each passes on with CallNextHookEx), then the window
//    procedure, and returns its Result. The framework sends WM_PAINT, WM_ERASEBKGND,
//    WM_SIZE, WM_MOVE, WM_WINDOWPOSCHANGED, WM_SHOWWINDOW, WM_SETREDRAW to its windows this
//    way, so hooks see them. An exception leaving the window procedure is caught and shown
//    by Application->HandleException, as for every message a window receives.
//  * TControl::Perform calls the window procedure directly: no hooks, no catching.
//  * Another process reaches a window by its native id with SendExternalMessage; the
//    message is posted to that window when it is one of the program's own (WM_USER up to
//    CM_BASE), and dropped otherwise. On X11 it travels as a ClientMessage of type
//    "_QUBA_WINDOW_MESSAGE" (format 32, data.l = message, wParam, lParam).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "system/base/wintypes.h"
#include "system/kernel/kernel.h"
#include "system/mm/mmmessages.h"

namespace quba {

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

constexpr WORD LoWord(std::uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HiWord(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr LPARAM MakeLParam(int lo, int hi) {
  return LPARAM(DWORD(WORD(lo)) | (DWORD(WORD(hi)) << 16));
}

// ---- Message numbers --------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
               WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007,
               WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B,
               WM_SETTEXT = 0x000C, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
               WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C,
               WM_WINDOWPOSCHANGING = 0x0046, WM_WINDOWPOSCHANGED = 0x0047,
               WM_DISPLAYCHANGE = 0x007E, WM_NCDESTROY = 0x0082, WM_KEYDOWN = 0x0100,
               WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104,
               WM_SYSKEYUP = 0x0105, WM_COMMAND = 0x0111, WM_TIMER = 0x0113,
               WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_MOUSEMOVE = 0x0200,
               WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
               WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_MBUTTONDOWN = 0x0207,
               WM_MBUTTONUP = 0x0208, WM_APP = 0x8000;
// MM_MCINOTIFY, MM_WOM_DONE and the other multimedia messages: system/mm/mmmessages.h.
// The class library's own messages (component messages and reflected notifications).
constexpr UINT CM_BASE = 0xB000, CM_ACTIVATE = CM_BASE + 0, CM_DEACTIVATE = CM_BASE + 1,
               CM_ENABLEDCHANGED = CM_BASE + 11, CM_COLORCHANGED = CM_BASE + 12,
               CM_FONTCHANGED = CM_BASE + 13, CM_TEXTCHANGED = CM_BASE + 18,
               CM_VISIBLECHANGED = CM_BASE + 22, CM_MOUSEENTER = CM_BASE + 19,
               CM_MOUSELEAVE = CM_BASE + 20, CM_RELEASE = CM_BASE + 33, CN_BASE = 0xBC00,
               CN_COMMAND = CN_BASE + WM_COMMAND, CN_KEYDOWN = CN_BASE + WM_KEYDOWN;

// Key-state flags of mouse messages' wParam.
constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004,
                 MK_CONTROL = 0x0008, MK_MBUTTON = 0x0010;
// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
// WM_ACTIVATE wParam.
constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;

// WM_WINDOWPOSCHANGED's lParam points to one of these.
struct WINDOWPOS {
  HWND hwnd = 0;
  HWND hwndInsertAfter = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  UINT flags = 0;  // SWP_NOMOVE / SWP_NOSIZE when that did not change
};

// ---- Posting and sending ----------------------------------------------------------------
// FALSE when the handle names no window of ours (nothing is queued).
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessageA(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessage(h, m, w, l); }
// 0 for a handle that names no window of ours. Called from another thread than the GUI
// thread, the message is posted instead and 0 returned.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessageA(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessage(h, m, w, l); }

// Sends (message, wParam, lParam) to the window with native id `window` on the display the
// display driver reaches (on X11 the one $DISPLAY names), from a connection of its own
// (any process, any thread). The receiving program posts it to that window. False when
// the display cannot be opened, the window does not exist, or the display driver carries
// no messages between processes.
bool SendExternalMessage(std::uintptr_t window, UINT Msg, WPARAM wParam, LPARAM lParam);

// ---- Windows without a control -----------------------------------------------------------
// A hidden window whose procedure is `proc` (timers, notification sinks): posted and sent
// messages reach it like any other window. Free it with DeallocateHWnd on the GUI thread.
HWND AllocateHWnd(std::function<void(TMessage& Message)> proc);
void DeallocateHWnd(HWND hWnd);
// True while the handle names a live window of ours (either kind of id).
bool IsWindowHandle(HWND hWnd);

// ---- Window-procedure hooks ---------------------------------------------------------------
struct HHOOK__;
using HHOOK = HHOOK__*;
using HINSTANCE = void*;
using HOOKPROC = LRESULT (*)(int nCode, WPARAM wParam, LPARAM lParam);
constexpr int WH_CALLWNDPROC = 4;
constexpr int HC_ACTION = 0;

// What a WH_CALLWNDPROC hook receives in lParam (field order as on the platform).
struct CWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
};

// Only WH_CALLWNDPROC hooks of the calling thread (dwThreadId = GetCurrentThreadId(), or 0
// for the same) are supported; other types return nullptr. The hook sees every message
// sent with SendMessage to any window of that thread; its wParam is nonzero (sent by the
// current thread), lParam points to a CWPSTRUCT.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
// Calls the hook installed before hhk (0 when it is the last).
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hhk);
// GetCurrentThreadId is the kernel's (system/kernel/kernel.h).

}  // namespace quba
