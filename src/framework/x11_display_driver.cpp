// The display driver on X11: the connection FLTK draws on, the events the framework
// listens to (our ClientMessage from other processes, windows mapping and unmapping), the
// native ids of FLTK's windows, the window manager's keep-above state, the pointer over
// our windows, the screen's size, drawing a picture straight into a window (through shared
// memory where the server allows it, x11_shm.cpp), the grabs and sending a message to a
// window of another process.

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include "framework/display_driver.h"
#include "framework/x11_shm.h"
#include "system/gfx/surface.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace quba::detail::driver {

namespace {

// The ClientMessage type that carries a window message between processes (format 32,
// data.l = message, wParam, lParam).
constexpr const char* kMessageAtomName = "_QUBA_WINDOW_MESSAGE";
Atom gMessageAtom = 0;

// The atoms FLTK interns one at a time when it opens the display, and those we use: asked
// for together first, in one round trip. Xlib keeps what it learns, so the toolkit's own
// requests for them are answered from that store; a name missing here costs only its own
// round trip.
constexpr const char* kAtomsAtOpen[] = {
    "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_MOTIF_WM_HINTS", "TARGETS", "CLIPBOARD", "TIMESTAMP",
    "PRIMARY_TIMESTAMP", "CLIPBOARD_TIMESTAMP", "XdndAware", "XdndSelection", "XdndEnter",
    "XdndTypeList", "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus", "XdndActionCopy",
    "XdndFinished", "text/uri-list", "text/plain;charset=UTF-8", "text/plain;charset=utf-8",
    "text/plain", "TEXT", "COMPOUND_TEXT", "UTF8_STRING", "image/bmp", "image/png", "INCR",
    "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_FULLSCREEN_MONITORS", "_NET_WORKAREA",
    "_NET_WM_ICON", "_NET_ACTIVE_WINDOW", "_NET_WM_STATE_ABOVE", kMessageAtomName};

int SystemHandler(void* event, void*) {
  auto* xe = static_cast<XEvent*>(event);
  if (ShmEvent(*xe)) return 1;
  switch (xe->type) {
    case ClientMessage:
      if (gMessageAtom && xe->xclient.message_type == gMessageAtom && xe->xclient.format == 32) {
        ExternalMessageArrived(xe->xclient.window, UINT(xe->xclient.data.l[0]),
                               WPARAM(xe->xclient.data.l[1]), LPARAM(xe->xclient.data.l[2]));
        return 1;
      }
      break;
    case MapNotify:
      if (xe->xmap.event == xe->xmap.window) WindowMapped(fl_find(xe->xmap.window), xe->xmap.window);
      break;
    case UnmapNotify:
    case DestroyNotify: {
      Window win = xe->type == UnmapNotify ? xe->xunmap.window : xe->xdestroywindow.window;
      Window ev = xe->type == UnmapNotify ? xe->xunmap.event : xe->xdestroywindow.event;
      if (ev == win) WindowUnmapped(win);
      if (xe->type == DestroyNotify && ev == win) HostDestroyed(win);
      break;
    }
    default:
      break;
  }
  return 0;
}

// Xlib ends the process after this returns; the framework's DisplayLost ends it first.
int OnIOError(Display*) { DisplayLost(); }

}  // namespace

// ---- The connection -------------------------------------------------------------------------

bool Open() {
  if (!fl_display) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    DisplayConnected(dpy);  // first: the screen's size starts the picture's drawing
    constexpr int count = int(std::size(kAtomsAtOpen));
    Atom atoms[count];
    XInternAtoms(dpy, const_cast<char**>(kAtomsAtOpen), count, 0, atoms);
    fl_open_display(dpy);
  }
  if (!fl_display) return false;
  gMessageAtom = XInternAtom(fl_display, kMessageAtomName, 0);
  XSetIOErrorHandler(OnIOError);
  Fl::add_system_handler(SystemHandler, nullptr);
  return true;
}

void* Connection() { return fl_display; }

std::string DisplayName() {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? d : "(DISPLAY is not set)";
}

void Flush() { XFlush(fl_display); }

void Sync() { XSync(fl_display, 0); }

// X11 resource ids have 29 bits.
NativeWindow NativeIdBound() { return 0x40000000; }

// ---- Our windows ----------------------------------------------------------------------------

NativeWindow NativeOf(Fl_Window* w) { return w->shown() ? fl_xid(w) : 0; }

void SetWindowClass(NativeWindow w) {
  const char* name = Fl_Window::default_xclass();
  if (!w || !name || !*name) return;
  std::string res_class = name;
  res_class[0] = char(std::toupper(static_cast<unsigned char>(res_class[0])));
  XClassHint hint{const_cast<char*>(name), res_class.data()};
  XSetClassHint(fl_display, w, &hint);
}

void SetKeepAbove(Fl_Window* w, bool above) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = fl_xid(w);
  ev.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", 0);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = above ? 1 : 0;
  ev.xclient.data.l[1] = long(XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", 0));
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), 0,
             SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(fl_display);
}

void SetCursorHidden(Fl_Window* w, bool hidden) { w->cursor(hidden ? FL_CURSOR_NONE : FL_CURSOR_DEFAULT); }

namespace {

// Our pixels are 0x00RRGGBB words: a 24- or 32-bit TrueColor visual with that layout in the
// server's byte order takes them as they are.
bool DirectVisual() {
  Visual* v = fl_visual ? fl_visual->visual : nullptr;
  return v && fl_visual->depth >= 24 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
         v->blue_mask == 0xFF && ImageByteOrder(fl_display) == LSBFirst;
}

void PutPixels(Drawable target, GC gc, const gfx::Surface& s, int x, int y, int w, int h) {
  Visual* v = fl_visual->visual;
  const int depth = fl_visual->depth;
  if (ShmPut(fl_display, target, gc, v, depth, s, x, y, w, h)) return;
  XImage* img = XCreateImage(fl_display, v, unsigned(depth), ZPixmap, 0,
                             reinterpret_cast<char*>(const_cast<gfx::Pixel*>(s.pixels.data())),
                             unsigned(s.width), unsigned(s.height), 32, s.width * 4);
  if (!img) return;
  XPutImage(fl_display, target, gc, img, x, y, x, y, unsigned(w), unsigned(h));
  img->data = nullptr;  // the picture's pixels stay the picture's
  XDestroyImage(img);
}

}  // namespace

bool DrawSurface(const gfx::Surface& s, int x, int y, int w, int h) {
  if (!DirectVisual()) return false;
  PutPixels(fl_window, fl_gc, s, x, y, w, h);
  return true;
}

bool PresentSurface(Fl_Window* win, const gfx::Surface& s, int x, int y, int w, int h) {
  if (!win->shown() || !DirectVisual()) return false;
  // A GC of our own: FLTK's carries the clip of its last drawing.
  static GC gc = nullptr;
  const Window xid = fl_xid(win);
  if (!gc) gc = XCreateGC(fl_display, xid, 0, nullptr);
  PutPixels(xid, gc, s, x, y, w, h);
  XFlush(fl_display);
  return true;
}

// ---- The screen -----------------------------------------------------------------------------

TRect ScreenBounds() {
  int x, y, w, h;
  Fl::screen_xywh(x, y, w, h, 0);
  return Bounds(x, y, w, h);
}

TRect WorkArea() {
  int x, y, w, h;
  Fl::screen_work_area(x, y, w, h, 0);
  return Bounds(x, y, w, h);
}

// ---- Input ----------------------------------------------------------------------------------

GrabResult GrabInput(NativeWindow w) {
  const Window target = w ? Window(w) : DefaultRootWindow(fl_display);
  int k = XGrabKeyboard(fl_display, target, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  int p = XGrabPointer(fl_display, target, True,
                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                       GrabModeAsync, None, None, CurrentTime);
  const bool both = k == GrabSuccess && p == GrabSuccess;
  if (!both) {
    if (k == GrabSuccess) XUngrabKeyboard(fl_display, CurrentTime);
    if (p == GrabSuccess) XUngrabPointer(fl_display, CurrentTime);
  }
  XFlush(fl_display);
  if (both) return GrabResult::kHeld;
  if (k == AlreadyGrabbed || k == GrabFrozen) return GrabResult::kKeyboardHeldElsewhere;
  if (p == AlreadyGrabbed || p == GrabFrozen) return GrabResult::kPointerHeldElsewhere;
  return GrabResult::kRefused;
}

void ReleaseInput() {
  XUngrabKeyboard(fl_display, CurrentTime);
  XUngrabPointer(fl_display, CurrentTime);
  XFlush(fl_display);
}

// ---- Other processes ------------------------------------------------------------------------

namespace {
std::atomic<bool> gSendFailed{false};
int IgnoreXError(Display*, XErrorEvent*) {
  gSendFailed = true;
  return 0;
}
}  // namespace

bool WindowExists(NativeWindow w) {
  if (!fl_display || !w) return false;
  // A missing window must not end this process (Xlib's default handler exits on BadWindow).
  XSync(fl_display, 0);
  gSendFailed = false;
  auto previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes attributes{};
  const Status ok = XGetWindowAttributes(fl_display, Window(w), &attributes);
  XSync(fl_display, 0);
  XSetErrorHandler(previous);
  return ok != 0 && !gSendFailed;
}

bool SendWindowMessage(NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // A window that does not exist must not end this process (Xlib's default handler
  // exits on BadWindow).
  static std::mutex sendMutex;
  std::lock_guard lock(sendMutex);
  gSendFailed = false;
  auto previous = XSetErrorHandler(IgnoreXError);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = d;
  ev.xclient.window = target;
  ev.xclient.message_type = XInternAtom(d, kMessageAtomName, 0);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(msg);
  ev.xclient.data.l[1] = long(wParam);
  ev.xclient.data.l[2] = long(lParam);
  XSendEvent(d, target, 0, NoEventMask, &ev);
  XSync(d, 0);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return !gSendFailed;
}

}  // namespace quba::detail::driver
