// The window manager's calls the program makes on its own windows (handles of
// TWinControls, by our id or native id) and on windows of other programs: rectangles,
// invalidation and painting, showing and placing, window styles, the screen-saver-running
// flag and the cursor's display count.
#pragma once

#include "framework/messages.h"
#include "system/base/wintypes.h"
#include "system/gfx/gdi.h"

namespace quba {

// ---- Rectangles (right/bottom exclusive) ------------------------------------------------
BOOL IsRectEmpty(const RECT* r);
// dst := intersection; FALSE (and dst empty) when they do not overlap.
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b);
// dst := a minus b when the result is a rectangle (b spans a's whole width or height from
// one side), else a unchanged. FALSE when the result is empty.
BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL PtInRect(const RECT* r, POINT p);

// ---- Geometry of windows ------------------------------------------------------------------
// GetWindowRect, IsWindowVisible and IsWindow (and GetDC) also take the native id of a
// window of another program: its place on the screen, whether it is viewable (mapped with
// all its ancestors), whether it exists. Such a window may go at any time; the calls then
// answer FALSE, and what is drawn on a DC of it goes nowhere.
//
// Screen coordinates of the window (a form: its client area, as its frame is the window
// manager's). FALSE for an unknown handle.
BOOL GetWindowRect(HWND hWnd, RECT* r);
BOOL GetClientRect(HWND hWnd, RECT* r);
BOOL ScreenToClient(HWND hWnd, POINT* p);
BOOL ClientToScreen(HWND hWnd, POINT* p);
HWND GetParent(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsWindow(HWND hWnd);

// ---- Painting -----------------------------------------------------------------------------
// Marks the rectangle (client coordinates; nullptr: all) for WM_PAINT; bErase asks for
// WM_ERASEBKGND first.
BOOL InvalidateRect(HWND hWnd, const RECT* r, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* r);
// Sends WM_PAINT now when the window has something invalid.
BOOL UpdateWindow(HWND hWnd);

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = 0;
  RECT rcPaint{};
};
// Inside WM_PAINT: a DC on the window's backing picture, shown on the screen by EndPaint.
// Sends WM_ERASEBKGND (through SendMessage) when the invalidation asked for erasing.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps);

// ---- Showing and placing --------------------------------------------------------------------
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2,
              SW_SHOWMAXIMIZED = 3, SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
              SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
// Shows or hides the window itself (no OnShow/OnHide; a form's Visible follows, as the
// platform's does on its next query). Returns whether it was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);

const HWND HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = HWND(-1), HWND_NOTOPMOST = HWND(-2);
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
               SWP_NOREDRAW = 0x0008, SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020,
               SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
// HWND_TOPMOST keeps a form above all other windows (TForm::SetTopMost); position and size
// as the flags say.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);

// ---- Styles -------------------------------------------------------------------------------
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20;
// The window's style words (creating the handle when needed); 0 for an unknown handle.
LONG GetWindowLongA(HWND hWnd, int nIndex);
LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);  // returns the previous value

// ---- System settings ------------------------------------------------------------------------
constexpr UINT SPI_SETSCREENSAVERRUNNING = 97, SPI_SCREENSAVERRUNNING = 97;
// SPI_SETSCREENSAVERRUNNING: uiParam 1 = a screen saver runs: keyboard and pointer are
// grabbed by the program's topmost visible form (at once, or as soon as one is on screen),
// so no key reaches other programs or the window manager; 0 releases the grabs. pvParam,
// when not null, receives the previous state as a BOOL. Other actions return FALSE.
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni);
// The screen-saver flag as last set (tests and the framework's grab logic read it).
bool ScreenSaverRunning();
// Whether the grabs are held right now.
bool InputGrabbed();
// Takes the keyboard and the pointer for the program on the whole screen now (one try),
// before any of its windows shows; SPI_SETSCREENSAVERRUNNING then keeps them and moves
// them to the form. A grab another client holds is named (the keyboard first).
enum class TScreenGrab { Held, KeyboardHeldElsewhere, PointerHeldElsewhere, Refused };
TScreenGrab GrabScreenInput();

// The cursor's display count (starts at 0): TRUE adds one, FALSE takes one away; returns
// the new count. Below 0 the pointer is invisible over every window of the program.
int ShowCursor(BOOL bShow);

constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1;
int GetSystemMetrics(int nIndex);

}  // namespace quba
