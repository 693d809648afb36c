// The display as the framework sees it: opening it, what the display driver reports
// (messages from other processes, dialogs mapping over our forms, the grab window going),
// the cursor's display count and the grabs of a running screen saver.

#include "framework/display.h"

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
bool gOpen = false;
bool gTried = false;
int gCursorCount = 0;
bool gSaverRunning = false;
bool gGrabbed = false;
// The window the grabs are held for; 0 with gGrabbed: the whole screen, until a form shows.
driver::NativeWindow gGrabWindow = 0;
int gForeignMapped = 0;
TForm* gLastActive = nullptr;
std::set<driver::NativeWindow> gForeignWindows;

bool IsFormWindow(Fl_Window* w) { return dynamic_cast<QubaWindow*>(w) != nullptr; }

// A dialog of ours that is no form (a message box, a module's dialog) takes the
// activation while it is on the screen.
void ForeignWindowMapped(bool mapped) {
  if (mapped) {
    if (++gForeignMapped == 1) {
      gLastActive = Screen->ActiveForm();
      if (gLastActive) Screen->SetActiveForm(nullptr);
    }
  } else if (gForeignMapped > 0 && --gForeignMapped == 0) {
    TForm* f = gLastActive;
    gLastActive = nullptr;
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (Screen->Forms(i) == f && f->Showing()) Screen->SetActiveForm(f);
  }
}

// Another client's grab is asked again this often.
constexpr double kGrabRetry = 0.1;

// TryGrab comes again while it fails.
void RetryGrab(void*) {
  if (gSaverRunning && (!gGrabbed || !gGrabWindow)) TryGrab();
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
  if (gTried) return gOpen;
  gTried = true;
  gOpen = driver::Open();
  if (gOpen) {
    InstallEventDispatch();
    InstallForeignWindowSurfaces();
  }
  return gOpen;
}

bool DisplayOpen() { return gOpen; }

driver::NativeWindow NativeWindowOf(TWinControl* c) {
  for (TWinControl* p = c; p; p = p->Parent()) {
    TPeer* peer = p->PeerIfAny();
    if (peer && peer->window()) return driver::NativeOf(peer->window());
  }
  return 0;
}

// ---- What the driver reports ------------------------------------------------------------------

void ExternalMessageArrived(driver::NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Only the program's own messages come from outside: the window system's and the
  // framework's (painting, closing, freeing a form, parameters that are pointers) would
  // let any client on the display crash the program or end the saver past its password.
  if (msg < WM_USER || msg >= CM_BASE) return;
  PostMessage(HWND(target), msg, wParam, lParam);
}

void WindowMapped(Fl_Window* ours, driver::NativeWindow w) {
  if (ours && !ours->parent() && !IsFormWindow(ours) && gForeignWindows.insert(w).second)
    ForeignWindowMapped(true);
  // A picture waiting for the window goes out before the grab's round trips to the server.
  if (gSaverRunning && (!gGrabbed || !gGrabWindow))
    Fl::add_timeout(0.0, [](void*) {
      if (Fl::damage()) Fl::flush();
      TryGrab();
    });
}

void WindowUnmapped(driver::NativeWindow w) {
  // By now FLTK may have forgotten the window: go by the ids noted at mapping.
  if (gForeignWindows.erase(w)) ForeignWindowMapped(false);
  if (gGrabbed && w == gGrabWindow) gGrabbed = false;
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

void DisplayConnected(void* connection) {
  // The screen is asked for only when somebody waits for its size.
  if (!Application || !Application->OnScreenKnown) return;
  auto known = std::move(Application->OnScreenKnown);
  Application->OnScreenKnown = nullptr;
  const TRect primary = driver::PrimaryScreen(connection);
  known(Point(primary.right - primary.left, primary.bottom - primary.top));
}

// ---- The cursor -------------------------------------------------------------------------------

void ApplyCursor(TWinControl* c) {
  if (!c) return;
  TPeer* p = c->PeerIfAny();
  if (!p || !p->window() || !p->window()->shown()) return;
  driver::SetCursorHidden(p->window(), gCursorCount < 0);
}

int CursorCount() { return gCursorCount; }
void SetCursorCount(int n) { gCursorCount = n; }

// ---- The grabs of a running screen saver ------------------------------------------------------

bool SaverRunning() { return gSaverRunning; }
void SetSaverRunning(bool on) { gSaverRunning = on; }
bool Grabbed() { return gGrabbed; }

void TryGrab() {
  // Held for the whole screen, the grabs move to the form once it shows.
  if (!gSaverRunning || (gGrabbed && gGrabWindow) || !gOpen) return;
  TForm* f = GrabTarget();
  if (!f) return;
  driver::NativeWindow w = NativeWindowOf(f);
  if (!w) return;
  const bool onScreen = gGrabbed;
  if (driver::GrabInput(w) == driver::GrabResult::kHeld) {
    gGrabbed = true;
    gGrabWindow = w;
  } else if (onScreen) {
    // The failed move gave them back: taken for the screen again, and moved later.
    gGrabbed = driver::GrabInput(0) == driver::GrabResult::kHeld;
    Fl::remove_timeout(RetryGrab);
    Fl::add_timeout(kGrabRetry, RetryGrab);
  } else {
    Fl::remove_timeout(RetryGrab);
    Fl::add_timeout(kGrabRetry, RetryGrab);
  }
}

driver::GrabResult GrabScreen() {
  if (!EnsureDisplay()) return driver::GrabResult::kRefused;
  if (gGrabbed) return driver::GrabResult::kHeld;
  const driver::GrabResult r = driver::GrabInput(0);
  if (r == driver::GrabResult::kHeld) {
    gGrabbed = true;
    gGrabWindow = 0;
  }
  return r;
}

void ReleaseGrab() {
  Fl::remove_timeout(RetryGrab);
  if (gGrabbed && gOpen) driver::ReleaseInput();
  gGrabbed = false;
  gGrabWindow = 0;
}

}  // namespace quba::detail
