// TControl, TWinControl, TCustomControl, TGraphicControl; the windows that show our
// controls' backing pictures.
#include "framework/controls.h"


#include <algorithm>
#include <cstring>

#include "framework/application.h"
#include "framework/fltk_peer.h"
#include "framework/forms.h"
#include "framework/display.h"
#include "framework/message_queue.h"
#include "framework/paint_queue.h"
#include "framework/window_table.h"
#include "framework/winuser.h"

#include <FL/Fl.H>

namespace quba {

// ---- Properties -------------------------------------------------------------------------------

static const TEnumNames<TAlign> kAlignNames = {{"alNone", alNone}, {"alTop", alTop},
                                               {"alBottom", alBottom}, {"alLeft", alLeft},
                                               {"alRight", alRight}, {"alClient", alClient}};
static const TEnumNames<TFontStyle> kFontStyleNames = {
    {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}};

// Accepts either a number from 0 to 255, which need not be in the table, or one of the listed
// names in any letter case. So 204 and russian_charset both give 204, while 256, an unlisted name
// or a value of another kind ends in the invalid-value error.
static int CharsetFromValue(const TFormValue& v) {
  static const std::pair<const char*, int> names[] = {
      {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2}, {"OEM_CHARSET", 255},
      {"EASTEUROPE_CHARSET", 238}, {"RUSSIAN_CHARSET", 204}, {"GREEK_CHARSET", 161},
      {"TURKISH_CHARSET", 162}, {"BALTIC_CHARSET", 186}, {"SHIFTJIS_CHARSET", 128}};
  if (v.kind == TFormValue::Kind::Integer && v.integer >= 0 && v.integer <= 255) return int(v.integer);
  if (v.kind == TFormValue::Kind::Ident)
    for (const auto& [n, c] : names)
      if (EqualsIgnoreCase(n, v.text)) return c;
  RaiseInvalidPropertyValue();
}

void TControl::RegisterProperties(TClassBuilder<TControl>& b) {
  b.Integer("Left", &TControl::SetLeft);
  b.Integer("Top", &TControl::SetTop);
  b.Integer("Width", &TControl::SetWidth);
  b.Integer("Height", &TControl::SetHeight);
  b.Enum("Align", &TControl::SetAlign, kAlignNames);
  b.String("Caption", &TControl::SetCaption);
  // Shares its setter with Caption, so both names write FText and the one applied last wins.
  b.String("Text", &TControl::SetCaption);
  b.Color("Color", &TControl::SetColor);
  // The Font entries are Custom because they act on the TFont the control holds, not on a setter
  // of the control itself.
  b.Custom("Font.Charset", [](TControl& c, const TFormValue& v, TReader&) {
    c.Font().SetCharset(CharsetFromValue(v));
  });
  b.Custom("Font.Color", [](TControl& c, const TFormValue& v, TReader&) {
    TColor col = 0;
    // A number is taken as the colour value as it stands; only identifiers go through
    // IdentToColor.
    if (v.kind == TFormValue::Kind::Integer) col = TColor(v.integer);
    else if (v.kind != TFormValue::Kind::Ident || !IdentToColor(v.text, col)) RaiseInvalidPropertyValue();
    c.Font().SetColor(col);
  });
  b.Custom("Font.Height", [](TControl& c, const TFormValue& v, TReader&) {
    if (v.kind != TFormValue::Kind::Integer) RaiseInvalidPropertyValue();
    c.Font().SetHeight(int(v.integer));
  });
  b.Custom("Font.Size", [](TControl& c, const TFormValue& v, TReader&) {
    if (v.kind != TFormValue::Kind::Integer) RaiseInvalidPropertyValue();
    c.Font().SetSize(int(v.integer));
  });
  b.Custom("Font.Name", [](TControl& c, const TFormValue& v, TReader&) {
    if (v.kind != TFormValue::Kind::String) RaiseInvalidPropertyValue();
    c.Font().SetName(v.text);
  });
  b.Custom("Font.Pitch", [](TControl& c, const TFormValue& v, TReader&) {
    static const TEnumNames<TFontPitch> n = {{"fpDefault", fpDefault}, {"fpVariable", fpVariable}, {"fpFixed", fpFixed}};
    if (v.kind != TFormValue::Kind::Ident) RaiseInvalidPropertyValue();
    for (const auto& [name, p] : n)
      if (EqualsIgnoreCase(name, v.text)) { c.Font().SetPitch(p); return; }
    RaiseInvalidPropertyValue();
  });
  // The set is built in a local first, so an unknown member raises the error before SetStyle and
  // the font keeps its old style. An empty set clears all four styles.
  b.Custom("Font.Style", [](TControl& c, const TFormValue& v, TReader&) {
    if (v.kind != TFormValue::Kind::Set) RaiseInvalidPropertyValue();
    TFontStyles s;
    for (const std::string& m : v.members) {
      bool found = false;
      for (const auto& [n, e] : kFontStyleNames)
        if (EqualsIgnoreCase(n, m)) { s.Include(e); found = true; }
      if (!found) RaiseInvalidPropertyValue();
    }
    c.Font().SetStyle(s);
  });
  b.Boolean("ParentColor", &TControl::SetParentColor);
  b.Boolean("ParentFont", &TControl::SetParentFont);
  b.Boolean("Visible", &TControl::SetVisible);
  b.Boolean("Enabled", &TControl::SetEnabled);
  b.String("Hint", &TControl::SetHint);
  b.Boolean("ShowHint", &TControl::SetShowHint);
  b.Boolean("ParentShowHint", &TControl::SetParentShowHint);
  b.Event("OnClick", &TControl::OnClick);
  b.Event("OnDblClick", &TControl::OnDblClick);
  b.Event("OnMouseDown", &TControl::OnMouseDown);
  b.Event("OnMouseUp", &TControl::OnMouseUp);
  b.Event("OnMouseMove", &TControl::OnMouseMove);
  b.DesignOnly("Cursor");
  b.DesignOnly("DragCursor");
  b.DesignOnly("DragMode");
  b.DesignOnly("PopupMenu");
}

void TWinControl::RegisterProperties(TClassBuilder<TWinControl>& b) {
  b.Integer("TabOrder", &TWinControl::SetTabOrder);
  b.Boolean("TabStop", &TWinControl::SetTabStop);
  b.Event("OnKeyDown", &TWinControl::OnKeyDown);
  b.Event("OnKeyUp", &TWinControl::OnKeyUp);
  b.Event("OnKeyPress", &TWinControl::OnKeyPress);
  b.Event("OnEnter", &TWinControl::OnEnter);
  b.Event("OnExit", &TWinControl::OnExit);
  b.DesignOnly("Ctl3D");
  b.DesignOnly("ParentCtl3D");
}

void TCustomControl::RegisterProperties(TClassBuilder<TCustomControl>&) {}
void TGraphicControl::RegisterProperties(TClassBuilder<TGraphicControl>&) {}

// An empty handler makes this a no-op that leaves Message, including its Result, as it was.
void CallHandler(const TMessageHandler& handler, TMessage& Message) {
  if (handler) handler(Message);
}

// ---- TControl -----------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {
  // The font belongs to this control, and its change callback leads to FontChanged. That covers
  // changes made through Font() as well as the parent's font copied in by ParentFontChanged, and
  // FFontSync tells the two apart.
  FFont->OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl() {
  // The parent is left while FPeer still exists, because RemoveControl re-attaches the peer and
  // uses the control's bounds.
  if (FParent) FParent->RemoveControl(this);
  FPeer.reset();
}

// The old parent lets go before the new one takes the control, so it is never in two FControls
// lists. A null AParent just detaches it.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// A null value or a component that is not a TWinControl is ignored, and the present parent stays.
void TControl::SetParentComponent(TComponent* Value) {
  if (auto* w = dynamic_cast<TWinControl*>(Value)) SetParent(w);
}

// Negative sizes become 0 before the comparison, so asking a control of width 0 for width -5
// counts as no change. The fields are stored before anything is notified, so peers and message
// handlers already read the new bounds.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // Taken before the fields change, as it is needed below to repaint the place the control left.
  TRect old = BoundsRect();
  bool moved = ALeft != FLeft || ATop != FTop;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (FPeer) FPeer->SyncBounds();
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    // The backing picture gets its new size before the message goes out, so a handler that draws
    // in response draws on the resized surface.
    w->SyncSurfaceSize();
    if (w->HandleAllocated()) {
      // The flags tell WMWindowPosChanged what to pass on. Moving from (0, 0) to (10, 0) at the
      // same size sets only SWP_NOSIZE, so WM_MOVE follows and WM_SIZE does not. The structure
      // lives on the stack, so a handler must not keep the pointer.
      WINDOWPOS wp{w->FHandle, 0, FLeft, FTop, FWidth, FHeight,
                   UINT((moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE))};
      SendMessage(w->FHandle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    }
    if (sized) w->Invalidate();
  }
  // What the control uncovered in its parent is repainted there.
  if (FParent && FVisible && FParent->HandleAllocated()) {
    InvalidateRect(FParent->Handle(), &old, 1);
    // A windowless control is drawn as part of its parent, so its new place must be repainted
    // there too; a windowed one invalidates itself when its size changes.
    if (!dynamic_cast<TWinControl*>(this)) {
      TRect now = BoundsRect();
      InvalidateRect(FParent->Handle(), &now, 1);
    }
  }
}

// Adds the present difference between outer and client width. With a width of 300 and a client
// width of 292, asking for 400 sets 400 + 8 = 408; where the two are equal the value passes
// unchanged.
void TControl::SetClientWidth(int v) { SetWidth(v + (FWidth - ClientWidth())); }
void TControl::SetClientHeight(int v) { SetHeight(v + (FHeight - ClientHeight())); }

// Walks up the parents, adding each offset. A control at (10, 20) in a parent at (100, 50), whose
// own parent reports the origin (200, 200), gives (310, 270).
TPoint TControl::ClientOrigin() const {
  if (!FParent) return Point(FLeft, FTop);
  TPoint p = FParent->ClientOrigin();
  return Point(p.x + FLeft, p.y + FTop);
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return Point(p.x + o.x, p.y + o.y);
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return Point(p.x - o.x, p.y - o.y);
}

// The parent's area is invalidated both ways: hiding uncovers what lay beneath, and showing needs
// a windowless control drawn there. WM_SHOWWINDOW is sent only if a handle already exists; none is
// created for it.
void TControl::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  if (FPeer) FPeer->SyncVisible();
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    if (w->HandleAllocated()) {
      SendMessage(w->FHandle, WM_SHOWWINDOW, v ? 1 : 0, 0);
      if (v) w->Invalidate();
    }
  }
  if (FParent && FParent->HandleAllocated()) {
    TRect r = BoundsRect();
    InvalidateRect(FParent->Handle(), &r, 1);
  }
}

// The walk ends in false at a control without a parent, so a top-level class has to override this
// to count as showing.
bool TControl::Showing() const { return FVisible && FParent && FParent->Showing(); }

void TControl::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Changed();
}

void TControl::SetCaption(const std::string& v) {
  if (v == FText) return;
  FText = v;
  Changed();
}

void TControl::SetColor(TColor v) {
  // Cleared before the equality test, so setting the colour the control already has still detaches
  // it from its parent's colour.
  FParentColor = false;
  if (v == FColor) return;
  FColor = v;
  Changed();
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    for (TControl* c : w->FControls) c->ParentColorChanged();
    w->Invalidate();
  }
}

// Turning this off keeps the current colour; turning it on takes the parent's colour at once, if
// there is a parent.
void TControl::SetParentColor(bool v) {
  if (v == FParentColor) return;
  FParentColor = v;
  if (v) ParentColorChanged();
}

// Carries a colour change down the tree. A branch stops at a control that has its own colour or
// already has the parent's, so its children are not visited.
void TControl::ParentColorChanged() {
  if (!FParentColor || !FParent) return;
  TColor pc = FParent->Color();
  if (pc == FColor) return;
  FColor = pc;
  Changed();
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    for (TControl* c : w->FControls) c->ParentColorChanged();
    w->Invalidate();
  }
}

// A change that did not come from the parent makes the font the control's own. Children are then
// told, and those with ParentFont copy this font, which runs their own FontChanged and so carries
// the change further down.
void TControl::FontChanged() {
  if (!FFontSync) FParentFont = false;
  Changed();
  if (auto* w = dynamic_cast<TWinControl*>(this))
    for (TControl* c : w->FControls) c->ParentFontChanged();
}

void TControl::SetParentFont(bool v) {
  if (v == FParentFont) return;
  FParentFont = v;
  if (v) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // Set around Assign so that the callback it triggers does not clear FParentFont; without it the
  // first inherited font would end the inheritance.
  FFontSync = true;
  FFont->Assign(FParent->Font());
  FFontSync = false;
}

// Places the control once, when the value changes, against the parent's whole client area without
// allowing for siblings. In a 400 by 300 parent a control 25 high with alBottom gets (0, 275, 400,
// 25). Without a parent the value is only stored, and InsertControl applies it later.
void TControl::SetAlign(TAlign v) {
  if (v == FAlign) return;
  FAlign = v;
  if (FParent && v != alNone) {
    // Aligned controls take the parent's client edge they are aligned to.
    int pw = FParent->ClientWidth(), ph = FParent->ClientHeight();
    switch (v) {
      case alTop: SetBounds(0, 0, pw, FHeight); break;
      case alBottom: SetBounds(0, ph - FHeight, pw, FHeight); break;
      case alLeft: SetBounds(0, 0, FWidth, ph); break;
      case alRight: SetBounds(pw - FWidth, 0, FWidth, ph); break;
      case alClient: SetBounds(0, 0, pw, ph); break;
      default: break;
    }
  }
}

// Setting a value directly ends the inheritance from the parent, even if the value is the same.
void TControl::SetShowHint(bool v) {
  FParentShowHint = false;
  FShowHint = v;
}

void TControl::SetParentShowHint(bool v) {
  FParentShowHint = v;
  // The parent's value is copied at this moment; SetShowHint does not pass later changes on to
  // children.
  if (v && FParent) FShowHint = FParent->ShowHint();
}

// Without a window of its own, the control marks its rectangle in the parent's window, provided
// that window has a handle, and asks its FLTK widget, if any, to redraw.
void TControl::Invalidate() {
  if (FParent && FParent->HandleAllocated()) {
    TRect r = BoundsRect();
    InvalidateRect(FParent->Handle(), &r, 1);
  }
  if (FPeer && FPeer->widget()) FPeer->widget()->redraw();
}

// Pending paint is kept by the windowed parent, so this paints everything pending there, siblings'
// areas included.
void TControl::Update() {
  if (FParent) FParent->Update();
}

// Result starts at 0, which is what the caller gets when no handler sets it.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) { Dispatch(Message); }

void TControl::Dispatch(TMessage& Message) {
  auto it = FHandlers.find(Message.Msg);
  // An entry can exist but be empty, since SetMessageHandler creates one on lookup and accepts an
  // empty handler; such messages go to DefaultHandler too.
  if (it != FHandlers.end() && it->second) {
    TMessageHandler h = it->second;  // a handler may replace itself
    h(Message);
  } else {
    DefaultHandler(Message);
  }
}

// The mouse flags in wParam carry no Alt or double-click state, so ssAlt and ssDouble are not set
// here.
static TShiftState ShiftFromMk(WPARAM w) {
  TShiftState s;
  if (w & MK_SHIFT) s.Include(ssShift);
  if (w & MK_CONTROL) s.Include(ssCtrl);
  if (w & MK_LBUTTON) s.Include(ssLeft);
  if (w & MK_RBUTTON) s.Include(ssRight);
  if (w & MK_MBUTTON) s.Include(ssMiddle);
  return s;
}

void TControl::DefaultHandler(TMessage& m) {
  // Coordinates are signed 16-bit halves of lParam. A low word of 0xFFFE means x = -2, a point
  // left of the control; without the cast it would read as 65534.
  int x = std::int16_t(LoWord(WPARAM(m.LParam))), y = std::int16_t(HiWord(WPARAM(m.LParam)));
  switch (m.Msg) {
    case WM_LBUTTONDOWN: MouseDown(mbLeft, ShiftFromMk(m.WParam), x, y); break;
    case WM_RBUTTONDOWN: MouseDown(mbRight, ShiftFromMk(m.WParam), x, y); break;
    case WM_MBUTTONDOWN: MouseDown(mbMiddle, ShiftFromMk(m.WParam), x, y); break;
    case WM_LBUTTONUP:
      MouseUp(mbLeft, ShiftFromMk(m.WParam), x, y);
      // Click runs after MouseUp, for each left release that reaches this handler, with no test of
      // where the pointer is.
      Click();
      break;
    case WM_RBUTTONUP: MouseUp(mbRight, ShiftFromMk(m.WParam), x, y); break;
    case WM_MBUTTONUP: MouseUp(mbMiddle, ShiftFromMk(m.WParam), x, y); break;
    case WM_LBUTTONDBLCLK:
      if (OnDblClick) OnDblClick(this);
      break;
    case WM_MOUSEMOVE: MouseMove(ShiftFromMk(m.WParam), x, y); break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (auto* w = dynamic_cast<TWinControl*>(this)) {
        // The key goes to the handlers by reference. One that sets it to 0 has consumed it, and
        // Result then becomes 1; otherwise it is 0. WM_CHAR below follows the same rule.
        WORD key = WORD(m.WParam);
        TShiftState shift = detail::CurrentKeyShift();
        if (m.Msg == WM_KEYDOWN || m.Msg == WM_SYSKEYDOWN) w->KeyDown(key, shift);
        else w->KeyUp(key, shift);
        m.Result = key == 0 ? 1 : 0;
      }
      break;
    case WM_CHAR:
      if (auto* w = dynamic_cast<TWinControl*>(this)) {
        char ch = char(m.WParam);
        w->KeyPress(ch);
        m.Result = ch == 0 ? 1 : 0;
      }
      break;
    default: break;
  }
}

// The lookup inserts an empty entry for a new number, so the returned handler may be empty.
// Callers that chain to it should go through CallHandler, which accepts that.
TMessageHandler TControl::SetMessageHandler(UINT Msg, TMessageHandler Handler) {
  TMessageHandler old = FHandlers[Msg];
  FHandlers[Msg] = std::move(Handler);
  return old;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

// FPeer is stored before Attach, so code that Attach reaches finds the peer instead of creating a
// second one. The syncs then bring a late-made peer up to date. If CreatePeer returns null,
// nothing is stored and the next call tries again.
detail::TPeer* TControl::Peer() {
  if (!FPeer) {
    FPeer = CreatePeer();
    if (FPeer) {
      FPeer->Attach();
      FPeer->SyncProps();
      FPeer->SyncBounds();
      FPeer->SyncVisible();
    }
  }
  return FPeer.get();
}

// By default there is no FLTK side, so Peer() gives null for controls that do not override this.
std::unique_ptr<detail::TPeer> TControl::CreatePeer() { return nullptr; }

// Without a peer nothing is lost: Peer() runs SyncProps when it makes one.
void TControl::Changed() {
  if (FPeer) FPeer->SyncProps();
}

// ---- TWinControl ----------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
  // Installed in the constructor, so a descendant that replaces one of these later gets it back
  // from SetMessageHandler as the inherited handling.
  SetMessageHandler(WM_PAINT, [this](TMessage& m) { WMPaint(m); });
  SetMessageHandler(WM_ERASEBKGND, [this](TMessage& m) { WMEraseBkgnd(m); });
  SetMessageHandler(WM_WINDOWPOSCHANGED, [this](TMessage& m) { WMWindowPosChanged(m); });
}

TWinControl::~TWinControl() {
  // Messages and FLTK input for this window stop reaching it now.
  if (FHandle) detail::UnregisterWindow(FHandle);
  // The peer lives until the TControl destructor, so its window must stop pointing at this partly
  // destroyed control now.
  if (auto* p = dynamic_cast<detail::TWindowPeer*>(PeerIfAny())) p->win->control = nullptr;
  // Child controls go first, while this window still exists.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    // Removing the child first shortens the list, so the loop ends, and clears its FParent, so its
    // destructor does not call back here. Children with an owner are only detached; the owner
    // frees them.
    RemoveControl(c);
    if (c->Owner() == nullptr) delete c;
  }
  // RemoveControl above invalidates this window, so the pending-paint entry is dropped only after
  // the children are gone.
  detail::RemoveInvalid(this);
  if (FHandle) {
    // The registered WindowSurface points at FSurface, so it is unregistered before either member
    // is destroyed.
    unregister_window_surface(FHandle);
    detail::UnregisterWindow(FHandle);
    FHandle = 0;
  }
}

// The first call creates everything that goes with the handle. FHandle is set before the surface
// and peer are made, so nested calls to Handle() return it instead of registering again.
HWND TWinControl::Handle() {
  if (!FHandle) {
    TCreateParams p;
    p.Caption = FText;
    p.Style = FStyle;
    p.ExStyle = FExStyle;
    p.X = FLeft;
    p.Y = FTop;
    p.Width = FWidth;
    p.Height = FHeight;
    CreateParams(p);
    // Only the two styles are read back from CreateParams; changes it makes to the caption or
    // bounds have no effect here.
    FStyle = p.Style;
    FExStyle = p.ExStyle;
    FHandle = detail::RegisterWindow(this, [this](TMessage& m) { WndProc(m); });
    SyncSurfaceSize();
    FWindowSurface = std::make_unique<WindowSurface>();
    // This pointer stays valid across resizes because SyncSurfaceSize moves the new picture into
    // the same FSurface object.
    FWindowSurface->surface = &FSurface;
    FWindowSurface->present = [this](const RECT& r) { PresentRect(r); };
    register_window_surface(FHandle, FWindowSurface.get());
    Peer();
    // The native id is tied to this handle only when the peer has a window of its own. For a plain
    // widget NativeWindowOf may name the window that contains it, which belongs to another
    // control.
    if (unsigned long x = detail::NativeWindowOf(this); x && PeerIfAny() && PeerIfAny()->window())
      detail::SetNativeWindow(FHandle, x);
  }
  return FHandle;
}

unsigned long TWinControl::XWindow() { return detail::NativeWindowOf(this); }

void TWinControl::CreateParams(TCreateParams& Params) {}

// Keeps the overlapping top-left part of the old picture and fills the rest with Color. Going from
// 100x80 to 120x60 copies 100 pixels in each of 60 rows and leaves 20 coloured columns at the
// right. Rows are copied one by one because the two widths can differ.
void TWinControl::SyncSurfaceSize() {
  if (FSurface.width == FWidth && FSurface.height == FHeight) return;
  gfx::Surface next = gfx::Surface::Shared(FWidth, FHeight, colorref_to_pixel(ColorToRGB(FColor)));
  int w = std::min(FWidth, FSurface.width), h = std::min(FHeight, FSurface.height);
  for (int y = 0; y < h; ++y)
    std::memcpy(next.row(y), FSurface.row(y), std::size_t(w) * sizeof(gfx::Pixel));
  FSurface = std::move(next);
}

// Does not take the control out of an earlier parent; SetParent does that first. FParent is set
// before the peer, colour, font and alignment steps, since they read it.
void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || AControl->FParent == this) return;
  FControls.push_back(AControl);
  AControl->FParent = this;
  // An existing peer is moved to the new parent; otherwise one is made now, provided this window
  // has or can create its own.
  if (AControl->FPeer) AControl->FPeer->Attach();
  else if (Peer()) AControl->Peer();
  AControl->ParentColorChanged();
  AControl->ParentFontChanged();
  if (AControl->FParentShowHint) AControl->FShowHint = FShowHint;
  if (AControl->FAlign != alNone) {
    TAlign a = AControl->FAlign;
    // Reset first because SetAlign returns early on an unchanged value; without this the stored
    // alignment would not be applied to the new parent.
    AControl->FAlign = alNone;
    AControl->SetAlign(a);
  }
  if (HandleAllocated()) AControl->Invalidate();
}

// Only the visual link ends here; ownership and lifetime are untouched. A control that is not in
// the list is ignored.
void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  if (AControl->FVisible && HandleAllocated()) {
    TRect r = AControl->BoundsRect();
    InvalidateRect(FHandle, &r, 1);
  }
  FControls.erase(it);
  // Cleared before Attach, so the peer finds no parent and does not settle back into this window.
  AControl->FParent = nullptr;
  if (AControl->FPeer) AControl->FPeer->Attach();
  // While a form is being destroyed this cast fails, as only its TWinControl part is left by then,
  // so the active control is not touched.
  if (auto* f = dynamic_cast<TForm*>(this))
    if (f->ActiveControl() == AControl) f->SetActiveControl(nullptr);
}

bool TWinControl::Focused() const {
  const detail::TPeer* p = PeerIfAny();
  // The test for a null focus keeps a peer without a widget from matching when nothing has the
  // focus.
  return p && Fl::focus() && Fl::focus() == const_cast<detail::TPeer*>(p)->widget();
}

bool TWinControl::CanFocus() const { return FVisible && FEnabled && Showing(); }

void TWinControl::SetFocus() {
  if (auto* p = Peer(); p && p->widget()) p->widget()->take_focus();
}

void TWinControl::SetTabOrder(int v) { FTabOrder = v; }
void TWinControl::SetTabStop(bool v) { FTabStop = v; }

// Origin and clip changes are undone by the matching RestoreDC. Offsets add up: a child at (10, 5)
// in a control painted at (100, 50) lands at (110, 55). The background goes first, or it would
// cover the painting.
void TWinControl::PaintTo(HDC DC, int X, int Y) {
  int saved = SaveDC(DC);
  OffsetViewportOrgEx(DC, X, Y, nullptr);
  IntersectClipRect(DC, 0, 0, FWidth, FHeight);
  Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), 0);
  Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
  // Iterates over a copy, since handlers run during painting may change FControls.
  std::vector<TControl*> children = FControls;
  for (TControl* c : children) {
    if (!c->Visible()) continue;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      // A windowless child is drawn only if it already has a peer; none is created for it here.
      w->PaintTo(DC, w->Left(), w->Top());
    } else if (detail::TPeer* p = c->PeerIfAny()) {
      int s2 = SaveDC(DC);
      OffsetViewportOrgEx(DC, c->Left(), c->Top(), nullptr);
      IntersectClipRect(DC, 0, 0, c->Width(), c->Height());
      p->RenderTo(DC);
      RestoreDC(DC, s2);
    }
  }
  RestoreDC(DC, saved);
}

// Creates the handle if there is none yet, whereas Update does nothing without one.
void TWinControl::Invalidate() { InvalidateRect(Handle(), nullptr, 1); }

void TWinControl::Update() {
  if (HandleAllocated()) UpdateWindow(FHandle);
}

// A null rect means the whole client area. The pending area is one bounding rectangle: (0, 0, 10,
// 10) and then (90, 90, 100, 100) give (0, 0, 100, 100). A rectangle outside the client area
// queues nothing, and an erase request holds until ClearInvalid.
void TWinControl::MarkInvalid(const TRect* rect, bool erase) {
  TRect r = rect ? *rect : ClientRect();
  TRect client = ClientRect();
  TRect clipped;
  if (!IntersectRect(&clipped, &r, &client)) return;
  if (FInvalid) UnionRect(&FInvalidRect, &FInvalidRect, &clipped);
  else FInvalidRect = clipped;
  FInvalid = true;
  FEraseInvalid = FEraseInvalid || erase;
  detail::AddInvalid(this);
  detail::WakeLoop();
}

void TWinControl::PresentRect(const TRect& client) {
  detail::TPeer* p = PeerIfAny();
  if (p && p->window()) {
    Fl_Window* win = p->window();
    // Nothing to show yet, but the drawing remains in the backing picture.
    if (!win->shown()) return;
    TRect all = ClientRect(), r;
    if (!IntersectRect(&r, &client, &all)) return;
    // A window whose children are windows of their own shows nothing over its picture: the
    // rectangle goes to the display at once. Otherwise FLTK redraws it with the widgets.
    bool onlyWindows = true;
    for (int i = 0; i < win->children() && onlyWindows; ++i)
      onlyWindows = win->child(i)->as_window() != nullptr;
    // Limited to the surface as well, since its size may differ from the client area's.
    const int w = std::min(r.right, FSurface.width) - r.left;
    const int h = std::min(r.bottom, FSurface.height) - r.top;
    // With damage already pending, FLTK does the drawing, and likewise when the direct route
    // reports failure.
    if (onlyWindows && !win->damage() && w > 0 && h > 0 &&
        detail::driver::PresentSurface(win, FSurface, r.left, r.top, w, h))
      return;
    win->damage(FL_DAMAGE_EXPOSE, r.left, r.top, r.right - r.left, r.bottom - r.top);
    Fl::flush();
  } else if (p && p->widget()) {
    p->widget()->redraw();
  }
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::PaintWindow(HDC DC) {
  // A standard control paints through FLTK.
  if (detail::TPeer* p = PeerIfAny(); p && !p->window()) p->RenderTo(DC);
}

void TWinControl::EraseBackground(HDC DC) {
  HBRUSH brush = CreateSolidBrush(ColorToRGB(FColor));
  RECT r = ClientRect();
  FillRect(DC, &r, brush);
  DeleteObject(brush);
}

// A DC in wParam is lent by the caller, as in PaintTo, so it is painted into directly and the
// window's pending area is left alone.
void TWinControl::WMPaint(TMessage& m) {
  if (m.WParam) {
    PaintWindow(reinterpret_cast<HDC>(m.WParam));
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Handle(), &ps);
  if (dc) PaintWindow(dc);
  EndPaint(Handle(), &ps);
}

void TWinControl::WMEraseBkgnd(TMessage& m) {
  if (m.WParam) EraseBackground(reinterpret_cast<HDC>(m.WParam));
  // Reports the background as handled, even when no DC was given.
  m.Result = 1;
}

// A null lParam counts as both moved and sized. WM_MOVE carries the position within the parent,
// WM_SIZE the client size, not the outer one.
void TWinControl::WMWindowPosChanged(TMessage& m) {
  const auto* wp = reinterpret_cast<const WINDOWPOS*>(m.LParam);
  UINT flags = wp ? wp->flags : 0;
  if (!(flags & SWP_NOMOVE)) SendMessage(FHandle, WM_MOVE, 0, MakeLParam(FLeft, FTop));
  if (!(flags & SWP_NOSIZE))
    SendMessage(FHandle, WM_SIZE, SIZE_RESTORED, MakeLParam(ClientWidth(), ClientHeight()));
}


// ---- TCustomControl / TGraphicControl ------------------------------------------------------------

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::CreateHandle() {
  FWindow = FControl->Handle();
  FHandle = GetDC(FWindow);
  // The DC belongs to the window, so it must go back through ReleaseDC; FWindowDC records that for
  // FreeHandle.
  FOwnsHandle = false;
  FWindowDC = FHandle != nullptr;
}

void TControlCanvas::FreeHandle() {
  // Released before the base FreeHandle runs, while FHandle still holds the DC.
  if (FWindowDC && FHandle) ReleaseDC(FWindow, FHandle);
  FWindowDC = false;
  TCanvas::FreeHandle();
}

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(this)) {}

TCustomControl::~TCustomControl() = default;

// The canvas borrows DC only for the length of Paint. It is taken back on both paths, so after an
// exception the canvas does not keep a DC whose painting has ended.
void TCustomControl::PaintWindow(HDC DC) {
  FCanvas->SetHandle(DC);
  try {
    Paint();
  } catch (...) {
    FCanvas->SetHandle(nullptr);
    throw;
  }
  FCanvas->SetHandle(nullptr);
}

std::unique_ptr<detail::TPeer> TCustomControl::CreatePeer() {
  return std::make_unique<detail::TWindowPeer>(this, false);
}

std::unique_ptr<detail::TPeer> TWinControl::CreatePeer() {
  return std::make_unique<detail::TWindowPeer>(this, false);
}

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), FCanvas(std::make_unique<TCanvas>()) {}
TGraphicControl::~TGraphicControl() = default;

TWinControl* FindControl(HWND hWnd) { return detail::ControlOf(hWnd); }

}  // namespace quba
