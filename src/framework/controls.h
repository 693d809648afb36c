// Controls: TControl (position, visibility, colour, font, the message dispatch), TWinControl
// (a control with a window: handle, window procedure, children, keyboard, PaintTo),
// TCustomControl (a window of our own drawing with a canvas) and TGraphicControl (a
// control without a window, shown inside its parent).
//
// Messages reach a control's WndProc; WndProc hands them to Dispatch, which calls the
// handler registered for the number (SetMessageHandler) or DefaultHandler. A subclass adds
// handlers in its constructor; SetMessageHandler returns the handler it replaces so the new
// one can call it as the inherited handling:
//
//   auto inherited = SetMessageHandler(WM_MOVE, [this, inherited](TMessage& m) {...});
//   // (capture the returned handler; call CallHandler(inherited, m) for the base's work)
//
// Painting: every TWinControl keeps a backing picture of its client area (a gfx::Surface)
// registered with the graphics layer, so GetDC(Handle) draws on it and shows at once, and
// the window repaints from it after an expose. Invalidate marks the control; the loop then
// sends it WM_PAINT (through SendMessage, so hooks see it). The default WM_PAINT handling
// sends WM_ERASEBKGND (fill with Color) when the invalidation asked for erasing, then
// PaintWindow (TCustomControl: Paint with Canvas on the paint DC). A WM_PAINT whose wParam
// is a DC paints into that DC instead (PaintTo).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/component.h"
#include "framework/graphics.h"
#include "framework/messages.h"

namespace quba {

class TWinControl;
namespace detail {
class TPeer;  // the FLTK side of a control; private to the framework
}

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

using TMessageHandler = std::function<void(TMessage& Message)>;

// Virtual-key codes of WM_KEYDOWN / OnKeyDown (letters and digits are their upper-case
// ASCII codes).
constexpr WORD VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
               VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
               VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
               VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
               VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
               VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60,
               VK_F1 = 0x70, VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;

// Window styles kept for GetWindowLongA / SetWindowLongA.
constexpr LONG WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CLIPCHILDREN = 0x02000000,
               WS_CLIPSIBLINGS = 0x04000000, WS_POPUP = LONG(0x80000000u),
               WS_CAPTION = 0x00C00000, WS_SYSMENU = 0x00080000, WS_BORDER = 0x00800000;
constexpr LONG WS_EX_TOPMOST = 0x00000008, WS_EX_TRANSPARENT = 0x00000020,
               WS_EX_TOOLWINDOW = 0x00000080, WS_EX_DLGMODALFRAME = 0x00000001;

struct TCreateParams {
  std::string Caption;
  LONG Style = 0;
  LONG ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = 0;
};

// Calls a handler returned by SetMessageHandler, or the control's DefaultHandler when it
// was empty.
void CallHandler(const TMessageHandler& handler, TMessage& Message);

class TControl : public TComponent {
  QUBA_CLASS(TControl, TComponent)
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  void SetParentComponent(TComponent* Value) override;
  bool HasParent() const override { return FParent != nullptr; }

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  // Does nothing when nothing changes; otherwise moves the control and, for a windowed
  // control, sends WM_WINDOWPOSCHANGED (then WM_MOVE / WM_SIZE) and invalidates what it
  // uncovered in the parent.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); }
  virtual int ClientWidth() const { return FWidth; }
  virtual int ClientHeight() const { return FHeight; }
  virtual void SetClientWidth(int v);
  virtual void SetClientHeight(int v);
  TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
  // Screen position of the client area's (0, 0) (the form's screen position plus the
  // control's offsets in its parents).
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent visible (for a form: shown).
  virtual bool Showing() const;
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool v);
  const std::string& Caption() const { return FText; }
  void SetCaption(const std::string& v);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v) { SetCaption(v); }
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  TFont& Font() { return *FFont; }
  const TFont& Font() const { return *FFont; }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool v);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign v);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool v);

  // Marks the control for repainting (a windowed control: its whole client area, erasing).
  virtual void Invalidate();
  // Paints whatever is invalid now.
  virtual void Update();
  void Repaint() { Invalidate(); Update(); }
  // Repaints at once (the platform's Refresh is its Repaint).
  void Refresh() { Repaint(); }

  // Straight to the window procedure: no hooks, exceptions propagate.
  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);
  virtual void WndProc(TMessage& Message);
  void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);
  // Installs the handler for a message number; returns the one it replaces.
  TMessageHandler SetMessageHandler(UINT Msg, TMessageHandler Handler);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // Framework internals: the FLTK side, made on first use.
  detail::TPeer* Peer();
  detail::TPeer* PeerIfAny() const { return FPeer.get(); }

 protected:
  virtual void Click();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  // Makes the FLTK side; the framework's classes override it.
  virtual std::unique_ptr<detail::TPeer> CreatePeer();
  // Called after a property that the FLTK side shows changed.
  virtual void Changed();
  void ParentFontChanged();
  void ParentColorChanged();

  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FText;
  TColor FColor = clWindow;
  bool FParentColor = true;
  bool FParentFont = true;
  std::unique_ptr<TFont> FFont;
  TAlign FAlign = alNone;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TWinControl* FParent = nullptr;

 private:
  friend class TWinControl;
  void FontChanged();
  std::map<UINT, TMessageHandler> FHandlers;
  std::unique_ptr<detail::TPeer> FPeer;
  bool FFontSync = false;
};

class TWinControl : public TControl {
  QUBA_CLASS(TWinControl, TControl)
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window handle, made on first use (CreateParams runs then).
  HWND Handle();
  bool HandleAllocated() const { return FHandle != 0; }
  void HandleNeeded() { Handle(); }
  // The native window id (on X11 the X window id) while the window (or the window that
  // shows it) exists on screen, else 0.
  unsigned long XWindow();

  int ControlCount() const { return int(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(std::size_t(index)); }
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);

  bool Focused() const;
  bool CanFocus() const;
  virtual void SetFocus();
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int v);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool v);
  // Framework internals: Enter or Escape was pressed in the control's form while Focused
  // (or no control) had the focus; true when the control acted on it (a button clicks).
  virtual bool DialogKey(WORD Key, TWinControl* Focused) { return false; }

  // Paints the control and its visible windowed children into DC, the control's (0, 0)
  // at (X, Y): WM_ERASEBKGND and WM_PAINT with the DC in wParam go to the window procedure
  // directly (Perform, no hooks), then each child is painted at its position.
  void PaintTo(HDC DC, int X, int Y);

  void Invalidate() override;
  void Update() override;

  LONG Style() const { return FStyle; }
  LONG ExStyle() const { return FExStyle; }
  void SetStyle(LONG v) { FStyle = v; }
  void SetExStyle(LONG v) { FExStyle = v; }

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // Framework internals: the backing picture and the pending paint.
  gfx::Surface& BackingSurface() { return FSurface; }
  bool NeedsPaint() const { return FInvalid; }
  bool NeedsErase() const { return FEraseInvalid; }
  void MarkInvalid(const TRect* rect, bool erase);
  void ClearInvalid() { FInvalid = false; FEraseInvalid = false; }
  const TRect& InvalidRect() const { return FInvalidRect; }
  void PresentRect(const TRect& client);

 protected:
  virtual void CreateParams(TCreateParams& Params);
  virtual void KeyDown(WORD& Key, TShiftState Shift);
  virtual void KeyUp(WORD& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  // Paints the client area into DC (the paint DC of WM_PAINT, or PaintTo's DC).
  virtual void PaintWindow(HDC DC);
  // Fills DC's client area with Color.
  virtual void EraseBackground(HDC DC);
  std::unique_ptr<detail::TPeer> CreatePeer() override;

 protected:
  HWND FHandle = 0;
  LONG FStyle = WS_CHILD | WS_CLIPSIBLINGS;
  LONG FExStyle = 0;
  bool FTabStop = false;

 private:
  friend class TControl;
  void WMPaint(TMessage& m);
  void WMEraseBkgnd(TMessage& m);
  void WMWindowPosChanged(TMessage& m);
  void SyncSurfaceSize();

  std::vector<TControl*> FControls;
  int FTabOrder = -1;
  gfx::Surface FSurface;
  std::unique_ptr<WindowSurface> FWindowSurface;
  bool FInvalid = false;
  bool FEraseInvalid = false;
  TRect FInvalidRect{};
  int FPaintWidth = 0, FPaintHeight = 0;
};

// A control's canvas: outside painting it draws through a window DC of the control
// (GetDC), so every call shows at once; during painting the framework lends it the
// paint DC.
class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TWinControl* control) : FControl(control) {}
  ~TControlCanvas() override;

 protected:
  void CreateHandle() override;
  void FreeHandle() override;

 private:
  TWinControl* FControl;
  HWND FWindow = 0;
  bool FWindowDC = false;
};

// A control that draws itself on a window of its own (a real X child window once shown).
class TCustomControl : public TWinControl {
  QUBA_CLASS(TCustomControl, TWinControl)
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas& Canvas() { return *FCanvas; }

 protected:
  // Draws the control on Canvas (during WM_PAINT the canvas holds the paint DC; outside
  // it a window DC). The default draws nothing.
  virtual void Paint() {}
  void PaintWindow(HDC DC) override;
  std::unique_ptr<detail::TPeer> CreatePeer() override;

 private:
  std::unique_ptr<TCanvas> FCanvas;
};

// A control without a window of its own; its parent shows it.
class TGraphicControl : public TControl {
  QUBA_CLASS(TGraphicControl, TControl)
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas& Canvas() { return *FCanvas; }

 protected:
  virtual void Paint() {}

 private:
  std::unique_ptr<TCanvas> FCanvas;
};

// The TWinControl owning this handle (our id or its native id); nullptr for any other window,
// including timers' hidden windows and foreign windows.
TWinControl* FindControl(HWND hWnd);

}  // namespace quba
