// TForm and TScreen.
#include "framework/forms.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "framework/application.h"
#include "framework/fltk_peer.h"
#include "framework/display.h"
#include "framework/window_table.h"
#include "framework/streaming.h"
#include "framework/winuser.h"


namespace quba {

// Turns a stored form description into a live top-level window, carries it through showing, modal
// running, closing and freeing, and tracks which form is active. AfterConstruction reads the
// properties and runs OnCreate while FCreated is false, so a change of Visible is only noted then;
// SetVisible later does the real work of placing, mapping, painting and focusing. Close asks the
// handlers and normally ends in SetVisible(false), with Release posting a message for a deferred
// free. The screen object holds the form list and the active form, and its SetActiveForm leads to
// OnDeactivate and OnActivate. The name tables hold the spellings stored forms use.
static const TEnumNames<TFormBorderStyle> kBorderStyles = {
    {"bsNone", bsNone}, {"bsSingle", bsSingle}, {"bsSizeable", bsSizeable},
    {"bsDialog", bsDialog}, {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin}};
static const TEnumNames<TBorderIcon> kBorderIcons = {
    {"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize}, {"biMaximize", biMaximize}, {"biHelp", biHelp}};
static const TEnumNames<TWindowState> kWindowStates = {
    {"wsNormal", wsNormal}, {"wsMinimized", wsMinimized}, {"wsMaximized", wsMaximized}};
static const TEnumNames<TPosition> kPositions = {
    {"poDesigned", poDesigned}, {"poDefault", poDefault}, {"poDefaultPosOnly", poDefaultPosOnly},
    {"poDefaultSizeOnly", poDefaultSizeOnly}, {"poScreenCenter", poScreenCenter},
    {"poDesktopCenter", poDesktopCenter}, {"poMainFormCenter", poMainFormCenter},
    {"poOwnerFormCenter", poOwnerFormCenter}};
static const TEnumNames<TFormStyle> kFormStyles = {
    {"fsNormal", fsNormal}, {"fsMDIChild", fsMDIChild}, {"fsMDIForm", fsMDIForm}, {"fsStayOnTop", fsStayOnTop}};

// The strings are the names a stored form writes, as in "BorderStyle = bsNone" or "OnCreate =
// FormCreate", so renaming one here breaks the stored forms that use it.
void TForm::RegisterProperties(TClassBuilder<TForm>& b) {
  b.Enum("BorderStyle", &TForm::SetBorderStyle, kBorderStyles);
  b.Set("BorderIcons", &TForm::SetBorderIcons, kBorderIcons);
  b.Enum("WindowState", &TForm::SetWindowState, kWindowStates);
  b.Enum("Position", &TForm::SetPosition, kPositions);
  b.Enum("FormStyle", &TForm::SetFormStyle, kFormStyles);
  b.Boolean("KeyPreview", &TForm::SetKeyPreview);
  b.Integer("ClientWidth", &TForm::SetClientWidth);
  b.Integer("ClientHeight", &TForm::SetClientHeight);
  b.Component("ActiveControl", &TForm::SetActiveControl);
  b.Event("OnCreate", &TForm::OnCreate);
  b.Event("OnDestroy", &TForm::OnDestroy);
  b.Event("OnActivate", &TForm::OnActivate);
  b.Event("OnDeactivate", &TForm::OnDeactivate);
  b.Event("OnShow", &TForm::OnShow);
  b.Event("OnHide", &TForm::OnHide);
  b.Event("OnPaint", &TForm::OnPaint);
  b.Event("OnResize", &TForm::OnResize);
  b.Event("OnCloseQuery", &TForm::OnCloseQuery);
  b.Event("OnClose", &TForm::OnClose);
  b.DesignOnly("PixelsPerInch");
  b.DesignOnly("TextHeight");
  b.DesignOnly("OldCreateOrder");
  b.DesignOnly("Scaled");
  b.DesignOnly("AutoScroll");
  b.DesignOnly("HorzScrollBar.Visible");
  b.DesignOnly("VertScrollBar.Visible");
  b.DesignOnly("HorzScrollBar.Range");
  b.DesignOnly("VertScrollBar.Range");
  b.DesignOnly("DesignSize");
  b.DesignOnly("Icon.Data");
}

// The defaults are written straight to the fields, so no setter runs on a half-built form. Derived
// constructors and the stored form can change them afterwards.
TForm::TForm(TComponent* AOwner) : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(this)) {
  FVisible = false;
  FParentColor = false;
  FColor = clBtnFace;
  FParentFont = false;
  FStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  FWidth = 320;
  FHeight = 240;
  if (Screen) Screen->AddForm(this);
  // The receiving end of Release: the form is freed when the loop delivers the posted message, not
  // inside the call that asked for it.
  SetMessageHandler(CM_RELEASE, [this](TMessage&) { Free(); });
  // OnResize stays silent while FCreated is false, so sizes set by the stored form do not reach a
  // handler before OnCreate has run.
  SetMessageHandler(WM_SIZE, [this](TMessage&) {
    if (FCreated && OnResize) OnResize(this);
  });
}

TForm::~TForm() {
  // Off the screen first: no input or paint reaches a form on its way out.
  if (auto* p = PeerIfAny(); p && detail::WindowShown(p->window())) p->window()->hide();
  // Still in the form list at this point, so OnDeactivate can run before the components are
  // destroyed.
  if (Screen && Screen->ActiveForm() == this) Screen->SetActiveForm(nullptr);
  // Owned components go while the form is still whole.
  DestroyComponents();
  if (Screen) Screen->RemoveForm(this);
  if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
}

// A class without a stored form skips the reading but still gets OnCreate. An exception from the
// reader goes on to the caller, while one from OnCreate is dealt with in DoCreate and the form can
// still be shown.
void TForm::AfterConstruction() {
  FCreated = false;
  try {
    if (auto tree = FindFormResource(ClassName())) ReadComponentRes(this, *tree);
  } catch (...) {
    FCreated = true;
    throw;
  }
  DoCreate();
  FCreated = true;
  if (FVisible) {
    // Visible = True in the stored form has only set the flag. It must be cleared first, or
    // SetVisible(true) would see no change and return without showing anything.
    FVisible = false;
    SetVisible(true);
  }
}

void TForm::BeforeDestruction() {
  if (ComponentState().Contains(csDestroying)) return;
  if (OnDestroy) SafeCall(this, [&] { OnDestroy(this); });
  TWinControl::BeforeDestruction();
}

// Nothing thrown by the handler leaves here, which lets AfterConstruction go on to set FCreated
// and show the form.
void TForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (const std::exception& e) {
    Application->HandleException(this, e);
  } catch (...) {
    Application->HandleException(this);
  }
}

std::unique_ptr<detail::TPeer> TForm::CreatePeer() {
  return std::make_unique<detail::TWindowPeer>(this, true);
}

void TForm::SetBorderStyle(TFormBorderStyle v) {
  if (v == FBorderStyle) return;
  FBorderStyle = v;
  // A borderless form swaps its caption and system menu bits for WS_POPUP; every other style swaps
  // them back, leaving the remaining bits of FStyle alone.
  if (v == bsNone) FStyle = (FStyle & ~(WS_CAPTION | WS_SYSMENU)) | WS_POPUP;
  else FStyle = (FStyle & ~WS_POPUP) | WS_CAPTION | WS_SYSMENU;
  // A window already shown keeps its frame; the new style reaches it through ApplyPlacement at the
  // next showing.
  if (auto* p = PeerIfAny(); p && !p->window()->shown()) ApplyPlacement();
}

void TForm::SetBorderIcons(TBorderIcons v) { FBorderIcons = v; }

void TForm::SetWindowState(TWindowState v) {
  if (v == FWindowState) return;
  FWindowState = v;
  // A hidden form only records the state, since SetVisible calls ApplyPlacement before mapping the
  // window.
  if (FVisible && Showing()) ApplyPlacement();
}

void TForm::SetPosition(TPosition v) { FPosition = v; }
void TForm::SetFormStyle(TFormStyle v) {
  FFormStyle = v;
  if (v == fsStayOnTop) SetTopMost(true);
}

void TForm::SetTopMost(bool v) {
  if (v == FTopMost) return;
  FTopMost = v;
  if (v) FExStyle |= WS_EX_TOPMOST;
  else FExStyle &= ~WS_EX_TOPMOST;
  auto* p = static_cast<detail::TWindowPeer*>(Peer());
  auto* w = static_cast<detail::QubaWindow*>(p->window());
  if (FBorderStyle == bsNone) {
    // Without a frame the window is not the window manager's: override-redirect keeps it
    // above every managed window.
    bool wasShown = w->shown();
    // The window is taken down and shown again only when its override flag really differs, so a
    // window already in the wanted mode does not flicker.
    if (wasShown && v != (w->override() != 0)) {
      w->hide();
      w->SetOverride(v);
      w->show();
      detail::ApplyCursor(this);
    } else if (!wasShown) {
      w->SetOverride(v);
    }
  } else if (w->shown() && detail::DisplayOpen()) {
    // A managed window asks the window manager to keep it above.
    detail::Driver().SetKeepAbove(w, v);
  }
  if (v) detail::TryGrab();
}

void TForm::SetActiveControl(TWinControl* v) {
  FActiveControl = v;
  // Before the form shows, the control is only remembered; SetVisible gives it the focus once the
  // window is up.
  if (v && Showing()) v->SetFocus();
}

bool TForm::Active() const { return Screen && Screen->ActiveForm() == this; }

namespace {

// The windowed controls of `parent` and below in tab order: each parent's controls by
// TabOrder (those without one after the rest, in their order), a container followed by
// its own.
void AddTabOrder(const TWinControl* parent, std::vector<TWinControl*>& out) {
  std::vector<TWinControl*> children;
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i))) children.push_back(w);
  std::stable_sort(children.begin(), children.end(),
                   [](const TWinControl* a, const TWinControl* b) {
                     // A negative TabOrder ranks as INT_MAX and so sorts last. TabOrders 2, -1, 0
                     // come out as 0, 2, -1, and the stable sort keeps equal ranks in their
                     // Controls order.
                     const auto rank = [](const TWinControl* c) {
                       return c->TabOrder() < 0 ? INT_MAX : c->TabOrder();
                     };
                     return rank(a) < rank(b);
                   });
  for (TWinControl* c : children) {
    out.push_back(c);
    AddTabOrder(c, out);
  }
}

}  // namespace

TWinControl* TForm::FocusedControl() const {
  std::vector<TWinControl*> all;
  AddTabOrder(this, all);
  for (TWinControl* c : all)
    if (c->Focused()) return c;
  return nullptr;
}

// Walks the flattened tab order once around, starting just past Current. With A, B, C and Current
// B, forward tries C then A; backward reverses the list to C, B, A and tries A then C.
TWinControl* TForm::FindNextControl(TWinControl* Current, bool GoForward) const {
  std::vector<TWinControl*> order;
  AddTabOrder(this, order);
  if (!GoForward) std::reverse(order.begin(), order.end());
  const auto at = std::find(order.begin(), order.end(), Current);
  // A null or unknown Current is not found, so the search starts at index 0: the first control
  // going forward, the last one going backward.
  const std::size_t start = at == order.end() ? 0 : std::size_t(at - order.begin()) + 1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    TWinControl* c = order[(start + i) % order.size()];
    // The circle ends on Current itself, which is passed over, so a form with a single focusable
    // control yields null. An empty list never enters the loop, and so never divides by zero.
    if (c != Current && c->TabStop() && c->CanFocus()) return c;
  }
  return nullptr;
}

bool TForm::DialogKey(WORD Key, TShiftState Shift) {
  if (Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return false;
  TWinControl* focused = FocusedControl();
  if (Key == VK_TAB) {
    TWinControl* next = FindNextControl(focused, !Shift.Contains(ssShift));
    if (!next) return false;
    SetActiveControl(next);
    return true;
  }
  if (Key != VK_RETURN && Key != VK_ESCAPE) return false;
  // Enter and Escape are offered to each control along with the focused one, and the first to
  // accept ends the search. When several would accept, tab order decides.
  std::vector<TWinControl*> all;
  AddTabOrder(this, all);
  for (TWinControl* c : all)
    if (c->DialogKey(Key, focused)) return true;
  return false;
}

TPoint TForm::ClientOrigin() const { return Point(FLeft, FTop); }

// FVisible alone is not enough: it is also true without a display, where there is no window on the
// screen. PeerIfAny is used so that asking does not depend on a peer being there.
bool TForm::Showing() const {
  if (!FVisible) return false;
  auto* p = PeerIfAny();
  return p && p->window() && detail::WindowShown(p->window());
}

void TForm::ApplyPlacement() {
  auto* p = static_cast<detail::TWindowPeer*>(Peer());
  Fl_Window* w = p->window();
  // Frame and override mode are set only before the window is shown; SetTopMost handles the
  // override of a window already up.
  if (!w->shown()) w->border(FBorderStyle == bsNone ? 0 : 1);
  if (FBorderStyle == bsNone && FTopMost && !w->shown()) w->set_override();
  if (FWindowState == wsMaximized && detail::EnsureDisplay()) {
    // A borderless maximized form takes the whole screen, a framed one only the work area.
    TRect r =
        FBorderStyle == bsNone ? detail::Driver().ScreenBounds() : detail::Driver().WorkArea();
    SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  } else if ((FPosition == poScreenCenter || FPosition == poDesktopCenter ||
              (FPosition == poMainFormCenter && !Application->MainForm())) &&
             !w->shown() && detail::EnsureDisplay()) {
    // Half the leftover space goes on each side: a 320x240 form on a 1024x768 screen lands at
    // (352, 264). Once shown, the form is not centred again, so a window the user has moved stays
    // put.
    SetBounds((Screen->Width() - FWidth) / 2, (Screen->Height() - FHeight) / 2, FWidth, FHeight);
  }
  // Equal minimum and maximum sizes stop the user from resizing these styles. This has to follow
  // SetBounds, as it locks whatever FWidth and FHeight hold now.
  if (FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsNone ||
      FBorderStyle == bsToolWindow)
    w->size_range(FWidth, FHeight, FWidth, FHeight);
  else
    w->size_range(1, 1);
}

void TForm::SetVisible(bool v) {
  if (v == FVisible) return;
  // While AfterConstruction reads the stored form and runs OnCreate, Visible is only
  // noted: the form is shown afterwards.
  if (!FCreated) {
    FVisible = v;
    return;
  }
  if (v) {
    // OnShow runs before FVisible is set and before the window is placed, so bounds changed in the
    // handler count for this showing.
    if (OnShow) SafeCall(this, [&] { OnShow(this); });
    FVisible = true;
    HandleNeeded();
    if (detail::EnsureDisplay()) {
      ApplyPlacement();
      auto* p = static_cast<detail::TWindowPeer*>(Peer());
      p->SyncBounds();
      p->SyncProps();
      // Adoption has to come before show(), as the form is to be drawn inside the host rather than
      // mapped as a window of its own.
      if (FHostWindow &&
          !detail::Driver().AdoptWindow(p->window(), detail::NativeWindow(FHostWindow))) {
        // Cleared before Close, whose SetVisible(false) then finds nothing to change: OnHide does
        // not run for a form that never appeared, though the close handlers do.
        FVisible = false;
        Close();
        return;
      }
      p->window()->show();
      detail::Driver().Sync();  // the window exists on the display once Show returns
      detail::SetNativeWindow(Handle(), detail::NativeWindowOf(this));
      // Every window of the form is painted now that it is on the screen.
      std::vector<TWinControl*> stack{this};
      while (!stack.empty()) {
        TWinControl* c = stack.back();
        stack.pop_back();
        c->Invalidate();
        for (int i = 0; i < c->ControlCount(); ++i)
          if (auto* wc = dynamic_cast<TWinControl*>(c->Controls(i))) stack.push_back(wc);
      }
      SendMessage(Handle(), WM_SHOWWINDOW, 1, 0);
      // Painted before the window system exposes the window, so that its first draw shows
      // the painted picture: one full picture goes to the display, not the surface as it
      // was followed at once by the same again.
      if (detail::Driver().ToolkitDrawn()) UpdateWindow(Handle());
      // A running saver's grab follows once the window is mapped (WindowMapped).
      // The focus starts on the active control, else on the first in the tab order.
      if (TWinControl* first = FActiveControl ? FActiveControl : FindNextControl(nullptr, true))
        first->SetFocus();
    }
    // Reached without a display too, so the form becomes active and OnActivate runs even when no
    // window could be opened.
    Screen->SetActiveForm(this);
  } else {
    FVisible = false;
    if (auto* p = PeerIfAny(); p && detail::WindowShown(p->window())) {
      // The native id is dropped before the window is hidden, so the handle does not go on naming
      // a window that is gone.
      if (HandleAllocated()) detail::SetNativeWindow(FHandle, 0);
      p->window()->hide();
    }
    if (OnHide) SafeCall(this, [&] { OnHide(this); });
    if (Screen->ActiveForm() == this) {
      // OnDeactivate runs here, before any successor's OnActivate. The search then goes backwards
      // through the list, which is in order of construction.
      Screen->SetActiveForm(nullptr);
      // The last shown form still on the screen becomes active.
      for (int i = Screen->FormCount() - 1; i >= 0; --i)
        if (Screen->Forms(i) != this && Screen->Forms(i)->Showing()) {
          Screen->SetActiveForm(Screen->Forms(i));
          break;
        }
    }
  }
}

void TForm::Activate() {
  if (OnActivate) SafeCall(this, [&] { OnActivate(this); });
}

void TForm::Deactivate() {
  if (OnDeactivate) SafeCall(this, [&] { OnDeactivate(this); });
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

// A handler that calls Close again returns at once because of FClosing. Reset clears the flag on
// every way out, exceptions included, and writes to the form as it does so; the form must
// therefore outlive this call, which is why Release posts instead of freeing.
void TForm::Close() {
  if (FClosing) return;
  FClosing = true;
  struct Reset { bool& f; ~Reset() { f = false; } } reset{FClosing};
  // Set before the handlers run, so they can see or replace it. If they refuse the close it goes
  // back to 0, which keeps ShowModal's loop running.
  if (FModalResult == 0 && FInModal) FModalResult = 2;  // mrCancel
  if (!CloseQuery()) {
    if (FInModal) FModalResult = 0;
    return;
  }
  TCloseAction action = caHide;
  if (Application->MainForm() == this) action = caFree;
  DoClose(action);
  if (action == caNone) {
    if (FInModal) FModalResult = 0;
    return;
  }
  // For the main form any action but caNone comes here: it is hidden and the application told to
  // end, and caFree does not release it.
  if (Application->MainForm() == this && !FInModal) {
    SetVisible(false);
    Application->Terminate();
    return;
  }
  // A modal form is only hidden, even for caFree, because ShowModal still has to read FModalResult
  // from it.
  if (action == caHide || action == caMinimize || FInModal) SetVisible(false);
  else if (action == caFree) {
    SetVisible(false);
    Release();
  }
}

void TForm::Release() {
  HWND h = Handle();
  PostMessage(h, CM_RELEASE, 0, 0);
}

// The loop ends on a result, on the form being hidden, or on termination. A result set directly
// through SetModalResult leaves the form showing, so it is hidden here without OnCloseQuery or
// OnClose. Without a display Showing() is false and the call returns 0 unless a handler set a
// result.
int TForm::ShowModal() {
  FModalResult = 0;
  FInModal = true;
  SetVisible(true);
  while (FModalResult == 0 && Showing() && !Application->Terminated()) Application->HandleMessage();
  FInModal = false;
  if (Showing()) SetVisible(false);
  return FModalResult;
}

void TForm::Paint() {
  if (OnPaint) OnPaint(this);
}

// The canvas borrows DC only for this paint. It is detached on the exception path too, so later
// drawing cannot reach a stale DC.
void TForm::PaintWindow(HDC DC) {
  FCanvas->SetHandle(DC);
  try {
    Paint();
  } catch (...) {
    FCanvas->SetHandle(nullptr);
    throw;
  }
  FCanvas->SetHandle(nullptr);
}

void TForm::KeyDown(WORD& Key, TShiftState Shift) { TWinControl::KeyDown(Key, Shift); }

// ---- TScreen ----------------------------------------------------------------------------------

int TScreen::Width() const {
  const TRect r = PrimaryMonitor();
  // A difference, not the right edge, because the primary monitor may not start at 0: left 1920
  // and right 3840 give 1920.
  return r.right - r.left;
}

int TScreen::Height() const {
  const TRect r = PrimaryMonitor();
  return r.bottom - r.top;
}

TRect TScreen::PrimaryMonitor() const {
  if (!detail::EnsureDisplay()) return TRect{};
  return detail::Driver().PrimaryScreen();
}

void TScreen::CoverOtherMonitors(bool cover) {
  if (!detail::EnsureDisplay()) return;
  detail::Driver().CoverOtherMonitors(cover);
}

void TScreen::AddForm(TForm* f) { FForms.push_back(f); }

void TScreen::RemoveForm(TForm* f) {
  FForms.erase(std::remove(FForms.begin(), FForms.end(), f), FForms.end());
  // Clears the pointer without running Deactivate, so the list and the active form never name a
  // removed form.
  if (FActiveForm == f) FActiveForm = nullptr;
}

void TScreen::SetActiveForm(TForm* f) {
  if (f == FActiveForm) return;
  TForm* old = FActiveForm;
  // Stored before the handlers run: going from A to B, A's OnDeactivate already sees B as active.
  // Setting the same form again runs neither handler.
  FActiveForm = f;
  if (old) old->Deactivate();
  if (f) f->Activate();
}

// Created during static initialization, which is why the form's constructor and destructor test
// Screen for null before using it.
TScreen* Screen = new TScreen(nullptr);

}  // namespace quba
