// The window manager's calls on our own windows.
#include "framework/winuser.h"


#include <algorithm>

#include "framework/application.h"
#include "framework/display.h"
#include "framework/fltk_peer.h"
#include "framework/foreign_windows.h"
#include "framework/forms.h"
#include "framework/paint_queue.h"
#include "framework/window_table.h"


namespace quba {

// A null pointer and an inverted rectangle both count as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  // Built in a local, so dst may be the same rectangle as a or b. Rectangles that only touch, such
  // as 0..10 and 10..20, give left = right = 10 and count as empty.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *dst = RECT{};
    return 0;
  }
  *dst = r;
  return 1;
}

BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
  // An empty rectangle does not stretch the union; the other one is copied as it is. When both are
  // empty, dst gets b and the result is 0.
  if (IsRectEmpty(a)) { *dst = *b; return !IsRectEmpty(b); }
  if (IsRectEmpty(b)) { *dst = *a; return 1; }
  *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return 1;
}

// Works on the overlap i, so b may reach beyond a. Taking {0,0,100,30} from {0,0,100,100} leaves
// {0,30,100,100}; a strip through the middle or a corner overlap leaves a unchanged.
BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b) {
  RECT r = *a;
  RECT i;
  if (IntersectRect(&i, a, b)) {
    if (i.left == a->left && i.right == a->right) {  // spans the width
      // When b covers a completely this branch makes top equal bottom, and the call returns 0.
      if (i.top == a->top) r.top = i.bottom;
      else if (i.bottom == a->bottom) r.bottom = i.top;
    } else if (i.top == a->top && i.bottom == a->bottom) {  // spans the height
      if (i.left == a->left) r.left = i.right;
      else if (i.right == a->right) r.right = i.left;
    }
  }
  *dst = r;
  return !IsRectEmpty(&r);
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
  r->left += dx; r->right += dx; r->top += dy; r->bottom += dy;
  return 1;
}

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
  *r = RECT{left, top, right, bottom};
  return 1;
}

BOOL PtInRect(const RECT* r, POINT p) {
  // In {0,0,10,10} the point (9,9) is inside and (10,9) is not.
  return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL GetWindowRect(HWND hWnd, RECT* r) {
  TWinControl* c = FindControl(hWnd);
  if (!c) {
    detail::DisplayDriver::WindowState st;
    // Not one of our controls, so the handle is tried as a window of another program. On failure r
    // is left untouched.
    if (!detail::ForeignWindowState(hWnd, &st)) return 0;
    *r = st.bounds;
    return 1;
  }
  TPoint o = c->ClientOrigin();
  *r = Bounds(o.x, o.y, c->Width(), c->Height());
  return 1;
}

BOOL GetClientRect(HWND hWnd, RECT* r) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  *r = c->ClientRect();
  return 1;
}

BOOL ScreenToClient(HWND hWnd, POINT* p) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  *p = c->ScreenToClient(*p);
  return 1;
}

BOOL ClientToScreen(HWND hWnd, POINT* p) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  *p = c->ClientToScreen(*p);
  return 1;
}

HWND GetParent(HWND hWnd) {
  TWinControl* c = FindControl(hWnd);
  // An unknown handle and a control without a parent both give 0.
  return c && c->Parent() ? c->Parent()->Handle() : 0;
}

BOOL IsWindowVisible(HWND hWnd) {
  if (TWinControl* c = FindControl(hWnd)) return c->Showing();
  detail::DisplayDriver::WindowState st;
  return detail::ForeignWindowState(hWnd, &st) && st.viewable;
}

BOOL IsWindow(HWND hWnd) {
  // Asks the window table rather than FindControl, so AllocateHWnd windows, which have no control,
  // count too. The null state asks only whether the foreign window exists.
  return detail::ResolveHandle(hWnd) != 0 || detail::ForeignWindowState(hWnd, nullptr);
}

BOOL InvalidateRect(HWND hWnd, const RECT* r, BOOL bErase) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  // Only marks the area; painting comes later, or at once through UpdateWindow.
  c->MarkInvalid(r, bErase != 0);
  return 1;
}

// The rectangle is ignored: the control's whole invalid area is cleared, and the control is taken
// out of the paint queue with it.
BOOL ValidateRect(HWND hWnd, const RECT*) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  c->ClearInvalid();
  detail::RemoveInvalid(c);
  return 1;
}

BOOL UpdateWindow(HWND hWnd) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  if (c->NeedsPaint() && c->Showing()) {
    detail::SendPaint(c);
    // The paint handler may have destroyed the control, so it is looked up again by handle instead
    // of using c. The mark is cleared here even if the handler never called BeginPaint.
    if (TWinControl* still = FindControl(hWnd)) {
      still->ClearInvalid();
      detail::RemoveInvalid(still);
    }
  }
  return 1;
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
  *ps = PAINTSTRUCT{};
  TWinControl* c = FindControl(hWnd);
  if (!c) return nullptr;
  // Read before ClearInvalid below discards it. With nothing invalid, the whole client area is to
  // be painted.
  ps->rcPaint = c->NeedsPaint() ? c->InvalidRect() : c->ClientRect();
  bool erase = c->NeedsPaint() ? c->NeedsErase() : false;
  c->ClearInvalid();
  detail::RemoveInvalid(c);
  ps->hdc = create_surface_dc(&c->BackingSurface());
  // The background is erased on the same DC before the caller draws. A result of 0 means the
  // handler did not erase, and fErase then tells the caller to do it.
  if (erase) ps->fErase = SendMessage(c->Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) == 0;
  return ps->hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
  // Deleted before the lookup, so the DC is released even if the control went away during
  // painting.
  if (ps->hdc) DeleteDC(ps->hdc);
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  // Drawing went to the backing surface; this call presents the area BeginPaint reported.
  c->PresentRect(ps->rcPaint);
  return 1;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  bool was = c->Showing();
  // Minimizing is treated as hiding.
  bool show = nCmdShow != SW_HIDE && nCmdShow != SW_MINIMIZE;
  if (auto* f = dynamic_cast<TForm*>(c)) {
    if (nCmdShow == SW_MAXIMIZE) f->SetWindowState(wsMaximized);
  }
  c->SetVisible(show);
  return was;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  // Only the two topmost values have an effect, and only on forms; any other hWndInsertAfter
  // leaves the stacking as it is.
  if (!(uFlags & SWP_NOZORDER)) {
    if (auto* f = dynamic_cast<TForm*>(c)) {
      if (hWndInsertAfter == HWND_TOPMOST) f->SetTopMost(true);
      else if (hWndInsertAfter == HWND_NOTOPMOST) f->SetTopMost(false);
    }
  }
  // Values a flag excludes are filled from the current bounds, so one SetBounds call does it all:
  // SWP_NOSIZE with X = 10, Y = 20 on a 300 x 200 window gives (10, 20, 300, 200).
  int l = (uFlags & SWP_NOMOVE) ? c->Left() : X, t = (uFlags & SWP_NOMOVE) ? c->Top() : Y;
  int w = (uFlags & SWP_NOSIZE) ? c->Width() : cx, h = (uFlags & SWP_NOSIZE) ? c->Height() : cy;
  c->SetBounds(l, t, w, h);
  if (uFlags & SWP_SHOWWINDOW) c->SetVisible(true);
  // Comes last, so hiding wins when both flags are set.
  if (uFlags & SWP_HIDEWINDOW) c->SetVisible(false);
  return 1;
}

LONG GetWindowLongA(HWND hWnd, int nIndex) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  // Creates the handle if needed before the styles are read.
  c->HandleNeeded();
  if (nIndex == GWL_EXSTYLE) return c->ExStyle();
  if (nIndex == GWL_STYLE) return c->Style();
  return 0;
}

LONG SetWindowLongA(HWND hWnd, int nIndex, LONG v) {
  TWinControl* c = FindControl(hWnd);
  if (!c) return 0;
  // This call also makes sure the handle exists before the style changes. An index other than the
  // two styles returns 0 and changes nothing.
  LONG old = GetWindowLongA(hWnd, nIndex);
  if (nIndex == GWL_EXSTYLE) c->SetExStyle(v);
  else if (nIndex == GWL_STYLE) c->SetStyle(v);
  return old;
}

BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT) {
  if (uiAction != SPI_SETSCREENSAVERRUNNING) return 0;
  bool previous = detail::SaverRunning();
  // The old state is reported before the flag is overwritten below.
  if (pvParam) *static_cast<BOOL*>(pvParam) = previous ? 1 : 0;
  detail::SetSaverRunning(uiParam != 0);
  // The outcome of the grab is not returned; InputGrabbed tells whether it is held.
  if (uiParam) detail::TryGrab();
  else detail::ReleaseGrab();
  return 1;
}

bool ScreenSaverRunning() { return detail::SaverRunning(); }
bool InputGrabbed() { return detail::Grabbed(); }

TScreenGrab GrabScreenInput() {
  switch (detail::GrabScreen()) {
    case detail::GrabResult::kHeld: return TScreenGrab::Held;
    case detail::GrabResult::kKeyboardHeldElsewhere:
      return TScreenGrab::KeyboardHeldElsewhere;
    case detail::GrabResult::kPointerHeldElsewhere:
      return TScreenGrab::PointerHeldElsewhere;
    case detail::GrabResult::kRefused: break;
  }
  // Reached for kRefused through the break above.
  return TScreenGrab::Refused;
}

int ShowCursor(BOOL bShow) {
  // Calls have to balance: two hides from 0 give -2, and one show brings it only to -1, still
  // hidden.
  int n = detail::CursorCount() + (bShow ? 1 : -1);
  detail::SetCursorCount(n);
  // The count is kept even when there is no Screen yet; otherwise each form is updated at once.
  if (Screen)
    for (int i = 0; i < Screen->FormCount(); ++i) detail::ApplyCursor(Screen->Forms(i));
  return n;
}

int GetSystemMetrics(int nIndex) {
  // Without a Screen the size is reported as 0, so callers should not divide by it unchecked.
  if (nIndex == SM_CXSCREEN) return Screen ? Screen->Width() : 0;
  if (nIndex == SM_CYSCREEN) return Screen ? Screen->Height() : 0;
  return 0;
}

}  // namespace quba
