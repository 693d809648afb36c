// The display as the framework sees it: opening it, what the display driver reports
// (messages from other processes, dialogs mapping over our forms, the grab window going),
// the cursor's display count and the grabs of a running screen saver.

#include "framework/display.h"

#include <cstdio>
#include <set>

#include "framework/application.h"
#include "framework/fltk_peer.h"
#include "framework/foreign_windows.h"
#include "framework/forms.h"
#include "framework/messages.h"
#include "framework/window_table.h"

#include <FL/Fl.H>

namespace quba::detail {

namespace {

DisplayState& State() { return Driver().state; }

bool IsFormWindow(Fl_Window* w) { return dynamic_cast<QubaWindow*>(w) != nullptr; }

// A dialog of ours that is no form (a message box, a module's dialog) takes the
// activation while it is on the screen.
void DialogMapped(DisplayState& s, NativeWindow w) {
  if (!s.dialogs.insert(w).second || s.dialogs.size() != 1) return;
  s.lastActive = Screen->ActiveForm();
  if (s.lastActive) Screen->SetActiveForm(nullptr);
}

void DialogUnmapped(DisplayState& s, NativeWindow w) {
  if (!s.dialogs.erase(w) || !s.dialogs.empty()) return;
  TForm* f = s.lastActive;
  s.lastActive = nullptr;
  for (int i = 0; i < Screen->FormCount(); ++i)
    if (Screen->Forms(i) == f && f->Showing()) Screen->SetActiveForm(f);
}

// Another client's grab is asked again this often.
constexpr double kGrabRetry = 0.1;

// TryGrab comes again while it fails.
void RetryGrab(void*) {
  const DisplayState& s = State();
  if (s.saverRunning && (!s.grabbed || !s.grabWindow)) TryGrab();
}

TForm* GrabTarget() {
  TForm* best = nullptr;
  for (int i = 0; i < Screen->FormCount(); ++i) {
    TForm* f = Screen->Forms(i);
    if (!f->Showing()) continue;
    if (f->TopMost()) return f;
    if (!best || f == Application->MainForm()) best = f;
  }
  return best;
}

}  // namespace

// ---- Opening ----------------------------------------------------------------------------------

void EnsureThreads() {
  static bool done = false;
  if (!done) {
    done = true;
    Fl::lock();
  }
}

bool EnsureDisplay() {
  DisplayState& s = State();
  if (s.tried) return s.open;
  s.tried = true;
  if (const std::string unknown = UnknownDriverName(); !unknown.empty()) {
    std::string known;
    for (const DriverEntry& e : DriverTable())
      known += std::string(known.empty() ? "" : ", ") + e.name;
    std::fprintf(stderr, "quba: QUBA_DISPLAY_DRIVER=%s names no display driver (there are: %s)\n",
                 unknown.c_str(), known.c_str());
    return false;
  }
  s.open = Driver().Open();
  if (s.open) {
    InstallEventDispatch();
    InstallForeignWindowSurfaces();
  }
  return s.open;
}

bool DisplayOpen() { return State().open; }

bool ToolkitDisplay() { return EnsureDisplay() && Driver().ToolkitDrawn(); }

bool WindowShown(Fl_Window* w) {
  if (!w) return false;
  if (w->shown()) return true;
  if (!State().open || Driver().ToolkitDrawn()) return false;
  auto* q = dynamic_cast<QubaWindow*>(w);
  if (!q || !q->control) return false;
  for (TWinControl* c = q->control; c; c = c->Parent()) {
    if (auto* f = dynamic_cast<TForm*>(c)) return Driver().ShowsForm(f);
    if (!c->Visible()) return false;
  }
  return false;
}

NativeWindow NativeWindowOf(TWinControl* c) {
  for (TWinControl* p = c; p; p = p->Parent()) {
    TPeer* peer = p->PeerIfAny();
    if (peer && peer->window()) return Driver().NativeOf(peer->window());
  }
  return 0;
}

// ---- What the driver reports ------------------------------------------------------------------

void ExternalMessageArrived(NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Only the program's own messages come from outside: the window system's and the
  // framework's (painting, closing, freeing a form, parameters that are pointers) would
  // let any client on the display crash the program or end the saver past its password.
  if (msg < WM_USER || msg >= CM_BASE) return;
  PostMessage(HWND(target), msg, wParam, lParam);
}

void WindowMapped(Fl_Window* ours, NativeWindow w) {
  DisplayState& s = State();
  if (ours && !ours->parent() && !IsFormWindow(ours)) DialogMapped(s, w);
  // A picture waiting for the window goes out before the grab's round trips to the server.
  if (s.saverRunning && (!s.grabbed || !s.grabWindow))
    Fl::add_timeout(0.0, [](void*) {
      if (Fl::damage()) Fl::flush();
      TryGrab();
    });
}

void WindowUnmapped(NativeWindow w) {
  DisplayState& s = State();
  // By now FLTK may have forgotten the window: go by the ids noted at mapping.
  DialogUnmapped(s, w);
  if (s.grabbed && w == s.grabWindow) s.grabbed = false;
}

void AdoptedHostGone(Fl_Window* ours) {
  auto* q = dynamic_cast<QubaWindow*>(ours);
  if (!q || !q->control || !q->control->HandleAllocated()) return;
  // Closed from the loop rather than inside the event being dispatched; by its handle,
  // as the form may be gone by then. Not through a window message: other programs can
  // post those.
  Fl::add_timeout(0.0, [](void* handle) {
    if (auto* form = dynamic_cast<TForm*>(ControlOf(reinterpret_cast<HWND>(handle)))) form->Close();
  }, reinterpret_cast<void*>(q->control->Handle()));
}

void DisplayConnected() {
  // The screen is asked for only when somebody waits for its size.
  if (!Application || !Application->OnScreenKnown) return;
  auto known = std::move(Application->OnScreenKnown);
  Application->OnScreenKnown = nullptr;
  const TRect primary = Driver().PrimaryScreen();
  known(Point(primary.right - primary.left, primary.bottom - primary.top));
}

// ---- The cursor -------------------------------------------------------------------------------

void ApplyCursor(TWinControl* c) {
  if (!c) return;
  TPeer* p = c->PeerIfAny();
  if (!p || !p->window() || !WindowShown(p->window())) return;
  Driver().SetCursorHidden(p->window(), State().cursorCount < 0);
}

int CursorCount() { return State().cursorCount; }
void SetCursorCount(int n) { State().cursorCount = n; }

// ---- The grabs of a running screen saver ------------------------------------------------------

bool SaverRunning() { return State().saverRunning; }
void SetSaverRunning(bool on) { State().saverRunning = on; }
bool Grabbed() { return State().grabbed; }

void TryGrab() {
  DisplayState& s = State();
  // Held for the whole screen, the grabs move to the form once it shows.
  if (!s.saverRunning || (s.grabbed && s.grabWindow) || !s.open) return;
  TForm* f = GrabTarget();
  if (!f) return;
  NativeWindow w = NativeWindowOf(f);
  if (!w) return;
  const bool onScreen = s.grabbed;
  if (Driver().GrabInput(w) == GrabResult::kHeld) {
    s.grabbed = true;
    s.grabWindow = w;
  } else if (onScreen) {
    // The failed move gave them back: taken for the screen again, and moved later.
    s.grabbed = Driver().GrabInput(0) == GrabResult::kHeld;
    Fl::remove_timeout(RetryGrab);
    Fl::add_timeout(kGrabRetry, RetryGrab);
  } else {
    Fl::remove_timeout(RetryGrab);
    Fl::add_timeout(kGrabRetry, RetryGrab);
  }
}

GrabResult GrabScreen() {
  if (!EnsureDisplay()) return GrabResult::kRefused;
  DisplayState& s = State();
  if (s.grabbed) return GrabResult::kHeld;
  const GrabResult r = Driver().GrabInput(0);
  if (r == GrabResult::kHeld) {
    s.grabbed = true;
    s.grabWindow = 0;
  }
  return r;
}

void ReleaseGrab() {
  DisplayState& s = State();
  Fl::remove_timeout(RetryGrab);
  if (s.grabbed && s.open) Driver().ReleaseInput();
  s.grabbed = false;
  s.grabWindow = 0;
}

}  // namespace quba::detail
