// The X display: opening it, the framework's X event handling (messages from other
// processes, dialogs mapping over our forms), the cursor's display count and the grabs of
// a running screen saver.

#include <algorithm>
#include <cstring>
#include <set>

#include "framework/application.h"
#include "framework/fltk_peer.h"
#include "framework/fw_internal.h"
#include "framework/winuser.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#undef KeyPress
#undef KeyRelease

namespace quba::detail {

namespace {
// Holds the program's link to the X display, with its state in the variables below. EnsureDisplay
// opens the connection and installs SystemHandler, which posts incoming client messages, tracks
// windows of ours that are not forms, and notices when the grab window goes. TryGrab takes
// keyboard and pointer while the saver flag is set and tries again on a timeout until it succeeds
// or ReleaseGrab cancels it. RenderWidgetTo stands apart and copies a widget's picture into a
// device context.
bool gOpen = false;
bool gTried = false;
Atom gMessageAtom = 0;
int gCursorCount = 0;
bool gSaverRunning = false;
bool gGrabbed = false;
Window gGrabWindow = 0;
int gForeignMapped = 0;
TForm* gLastActive = nullptr;
std::set<Window> gForeignWindows;

bool IsFormWindow(Window xid) {
  Fl_Window* w = fl_find(xid);
  return w && dynamic_cast<QubaWindow*>(w) != nullptr;
}

int SystemHandler(void* event, void*) {
  auto* xe = static_cast<XEvent*>(event);
  switch (xe->type) {
    case ClientMessage:
      // Format 32 means the data is laid out as longs, which is how l[0] to l[2] are read.
      // Returning 1 tells FLTK that the event has been dealt with.
      if (gMessageAtom && xe->xclient.message_type == gMessageAtom && xe->xclient.format == 32) {
        PostMessage(HWND(xe->xclient.window), UINT(xe->xclient.data.l[0]),
                    WPARAM(xe->xclient.data.l[1]), LPARAM(xe->xclient.data.l[2]));
        return 1;
      }
      break;
    case MapNotify:
      // X can report one mapping both to the window and to its parent. Taking just the window's
      // own report keeps it from being handled twice.
      if (xe->xmap.event == xe->xmap.window) {
        Fl_Window* w = fl_find(xe->xmap.window);
        // A dialog of ours that is no form (a message box, a module's dialog) takes the
        // activation while it is on the screen.
        if (w && !w->parent() && !IsFormWindow(xe->xmap.window) &&
            gForeignWindows.insert(xe->xmap.window).second)
          ForeignWindowMapped(true);
        // The new window may be one that can hold the grab. The attempt waits for the loop, after
        // this event has been handled.
        if (gSaverRunning && !gGrabbed) Fl::add_timeout(0.0, [](void*) { TryGrab(); });
      }
      break;
    case UnmapNotify:
    case DestroyNotify: {
      Window win = xe->type == UnmapNotify ? xe->xunmap.window : xe->xdestroywindow.window;
      Window ev = xe->type == UnmapNotify ? xe->xunmap.event : xe->xdestroywindow.event;
      // A window that is unmapped and then destroyed arrives here twice, but erase finds its id
      // the first time only, so the count drops once.
      if (ev == win) {
        // By now FLTK may have forgotten the window: go by the ids noted at mapping.
        if (gForeignWindows.erase(win)) ForeignWindowMapped(false);
        // The X server ends a grab itself when its window stops being viewable, so clearing the
        // flag is enough, and a later mapping can grab again.
        if (gGrabbed && win == gGrabWindow) gGrabbed = false;
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

void RetryGrab(void*) {
  if (gSaverRunning && !gGrabbed) {
    TryGrab();
    if (!gGrabbed) Fl::repeat_timeout(0.05, RetryGrab);
  }
}

}  // namespace

void EnsureThreads() {
  static bool done = false;
  if (!done) {
    done = true;
    // The first Fl::lock() switches on FLTK's thread support, and the calling thread keeps the
    // lock; FLTK lets go of it while waiting for events.
    Fl::lock();
  }
}

bool EnsureDisplay() {
  // The first result stands for the whole run: after a failure, later calls return false without
  // trying to connect again.
  if (gTried) return gOpen;
  gTried = true;
  if (!fl_display) {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    fl_open_display(dpy);
  }
  gOpen = fl_display != nullptr;
  if (gOpen) {
    // The last argument 0 creates the atom if no client has done so yet, so the id is valid
    // whichever process starts first.
    gMessageAtom = XInternAtom(fl_display, "_QUBA_WINDOW_MESSAGE", 0);
    Fl::add_system_handler(SystemHandler, nullptr);
    InstallEventDispatch();
  }
  return gOpen;
}

bool DisplayOpen() { return gOpen; }

unsigned long XidOf(TWinControl* c) {
  for (TWinControl* p = c; p; p = p->Parent()) {
    TPeer* peer = p->PeerIfAny();
    if (peer && peer->window()) {
      Fl_Window* w = peer->window();
      // The search ends at the nearest control with a window, even a hidden one: the result is
      // then 0, not the id of a window further up.
      return w->shown() ? fl_xid(w) : 0;
    }
  }
  return 0;
}

void ApplyCursor(TWinControl* c) {
  if (!c) return;
  TPeer* p = c->PeerIfAny();
  if (!p || !p->window() || !p->window()->shown()) return;
  // The pointer is hidden only for a negative count: -1 hides it, 0 shows it.
  p->window()->cursor(gCursorCount < 0 ? FL_CURSOR_NONE : FL_CURSOR_DEFAULT);
}

// Picks among the showing forms: the first topmost one wins at once, then the main form, then the
// first in the screen's list. Null when none is showing.
static TForm* GrabTarget() {
  TForm* best = nullptr;
  for (int i = 0; i < Screen->FormCount(); ++i) {
    TForm* f = Screen->Forms(i);
    if (!f->Showing()) continue;
    if (f->TopMost()) return f;
    if (!best || f == Application->MainForm()) best = f;
  }
  return best;
}

void TryGrab() {
  if (!gSaverRunning || gGrabbed || !gOpen) return;
  TForm* f = GrabTarget();
  if (!f) return;
  Window xid = f->XWindow();
  if (!xid) return;
  int k = XGrabKeyboard(fl_display, xid, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  int p = XGrabPointer(fl_display, xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                       GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (k == GrabSuccess && p == GrabSuccess) {
    gGrabbed = true;
    gGrabWindow = xid;
  } else {
    // Keyboard and pointer are held together or not at all, so a half that succeeded is given back
    // before the next try in 50 ms.
    if (k == GrabSuccess) XUngrabKeyboard(fl_display, CurrentTime);
    if (p == GrabSuccess) XUngrabPointer(fl_display, CurrentTime);
    Fl::remove_timeout(RetryGrab);
    Fl::add_timeout(0.05, RetryGrab);
  }
  XFlush(fl_display);
}

void ReleaseGrab() {
  // Cancels a waiting retry first, or it could take the input again after the release.
  Fl::remove_timeout(RetryGrab);
  if (gGrabbed && gOpen) {
    XUngrabKeyboard(fl_display, CurrentTime);
    XUngrabPointer(fl_display, CurrentTime);
    XFlush(fl_display);
  }
  gGrabbed = false;
  gGrabWindow = 0;
}

void ForeignWindowMapped(bool mapped) {
  if (mapped) {
    // Only the first such window saves and clears the active form. With two open, the count goes
    // 1, 2, 1, 0 and the form is restored at 0.
    if (++gForeignMapped == 1) {
      gLastActive = Screen->ActiveForm();
      if (gLastActive) Screen->SetActiveForm(nullptr);
    }
  } else if (gForeignMapped > 0 && --gForeignMapped == 0) {
    // The saved form may have been freed meanwhile, so its pointer is only compared until the
    // screen's list proves that it still exists.
    TForm* f = gLastActive;
    gLastActive = nullptr;
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (Screen->Forms(i) == f && f->Showing()) Screen->SetActiveForm(f);
  }
}

void RenderWidgetTo(Fl_Widget* w, HDC dc) {
  int width = w->w(), height = w->h();
  Fl_Image_Surface surf(width, height);
  surf.set_current();
  fl_color(w->color());
  fl_rectf(0, 0, width, height);
  surf.draw(w, 0, 0);
  Fl_RGB_Image* img = surf.image();
  // Drawing goes back to the display before the null test, so the early return cannot leave later
  // drawing aimed at the surface.
  Fl_Display_Device::display_device()->set_current();
  if (!img) return;
  const uchar* data = reinterpret_cast<const uchar*>(img->data()[0]);
  int d = img->d();
  // An ld() of 0 means rows without padding. With 10 pixels of 3 bytes a row is 30 bytes, and
  // pixel (2, 1) starts at byte 36.
  int ld = img->ld() ? img->ld() : img->w() * d;
  for (int y = 0; y < img->h(); ++y)
    for (int x = 0; x < img->w(); ++x) {
      const uchar* px = data + y * ld + x * d;
      SetPixel(dc, x, y, RGB(px[0], px[1], px[2]));
    }
  delete img;
}

int CursorCount() { return gCursorCount; }
void SetCursorCount(int n) { gCursorCount = n; }
bool SaverRunning() { return gSaverRunning; }
void SetSaverRunning(bool on) { gSaverRunning = on; }
bool Grabbed() { return gGrabbed; }

}  // namespace quba::detail
