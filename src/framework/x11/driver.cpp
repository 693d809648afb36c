// The display driver on X11: the connection FLTK draws on, the events the framework
// listens to (our ClientMessage from other processes, windows mapping and unmapping), the
// native ids of FLTK's windows, the window manager's keep-above state, the pointer over
// our windows, the screen's size, drawing a picture straight into a window (through shared
// memory where the server allows it, shm.cpp), the grabs and sending a message to a
// window of another process; and the driver's entry in the table.

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include "framework/x11/driver.h"
#include "framework/x11/entry.h"
#include "system/gfx/surface.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace quba::detail {

namespace {

// The ClientMessage type that carries a window message between processes (format 32,
// data.l = message, wParam, lParam).
constexpr const char* kMessageAtomName = "_QUBA_WINDOW_MESSAGE";

// The atoms FLTK interns one at a time when it opens the display (and Xlib when FLTK first
// names a window's properties: WM_LOCALE_NAME), and those we use: asked
// for together first, in one round trip. Xlib keeps what it learns, so the toolkit's own
// requests for them are answered from that store; a name missing here costs only its own
// round trip.
// clang-format off
constexpr const char* kAtomsAtOpen[] = {
    "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_MOTIF_WM_HINTS", "TARGETS", "CLIPBOARD", "TIMESTAMP",
    "PRIMARY_TIMESTAMP", "CLIPBOARD_TIMESTAMP", "XdndAware", "XdndSelection", "XdndEnter",
    "XdndTypeList", "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus", "XdndActionCopy",
    "XdndFinished", "text/uri-list", "text/plain;charset=UTF-8", "text/plain;charset=utf-8",
    "text/plain", "TEXT", "COMPOUND_TEXT", "UTF8_STRING", "image/bmp", "image/png", "INCR",
    "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_FULLSCREEN_MONITORS", "_NET_WORKAREA",
    "_NET_WM_ICON", "_NET_ACTIVE_WINDOW", "_NET_WM_STATE_ABOVE", "WM_LOCALE_NAME",
    kMessageAtomName};
// clang-format on

int SystemHandler(void* event, void*) {
  auto* xe = static_cast<XEvent*>(event);
  if (ShmEvent(*xe)) return 1;
  switch (xe->type) {
    case ClientMessage:
      if (const Atom atom = X11().messageAtom;
          atom && xe->xclient.message_type == atom && xe->xclient.format == 32) {
        ExternalMessageArrived(xe->xclient.window, UINT(xe->xclient.data.l[0]),
                               WPARAM(xe->xclient.data.l[1]), LPARAM(xe->xclient.data.l[2]));
        return 1;
      }
      break;
    case MapNotify:
      if (xe->xmap.event == xe->xmap.window)
        WindowMapped(fl_find(xe->xmap.window), xe->xmap.window);
      break;
    case UnmapNotify:
    case DestroyNotify: {
      Window win = xe->type == UnmapNotify ? xe->xunmap.window : xe->xdestroywindow.window;
      Window ev = xe->type == UnmapNotify ? xe->xunmap.event : xe->xdestroywindow.event;
      if (ev == win) WindowUnmapped(win);
      if (xe->type == DestroyNotify && ev == win) X11().HostDestroyed(win);
      break;
    }
    default: break;
  }
  return 0;
}

// Xlib ends the process after this returns; the framework's DisplayLost ends it first.
int OnIOError(Display*) { DisplayLost(); }

}  // namespace

// ---- The connection -------------------------------------------------------------------------

X11Driver& X11() { return static_cast<X11Driver&>(Driver()); }

unsigned X11Driver::Capabilities() const {
  return DriverCap::kForeignWindows | DriverCap::kAdoptWindow | DriverCap::kGlobalGrabs |
         DriverCap::kExternalMessages | DriverCap::kMonitors | DriverCap::kFramedWindows;
}

Display* X11Driver::display() const { return fl_display ? fl_display : opening; }

bool X11Driver::Open() {
  if (!fl_display) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    opening = dpy;
    DisplayConnected();  // first: the screen's size starts the picture's drawing
    constexpr int count = int(std::size(kAtomsAtOpen));
    Atom atoms[count];
    XInternAtoms(dpy, const_cast<char**>(kAtomsAtOpen), count, 0, atoms);
    fl_open_display(dpy);
    opening = nullptr;
  }
  if (!fl_display) return false;
  messageAtom = XInternAtom(fl_display, kMessageAtomName, 0);
  XSetIOErrorHandler(OnIOError);
  previousErrorHandler = XSetErrorHandler(OnXError);
  Fl::add_system_handler(SystemHandler, nullptr);
  return true;
}

int X11Driver::OnXError(Display* d, XErrorEvent* e) {
  X11Driver& x = X11();
  if (d == fl_display &&
      (x.TakeForeignError(*e) || ((e->error_code == BadWindow || e->error_code == BadDrawable) &&
                                  x.InsideAdopted(e->resourceid))))
    return 0;
  return x.previousErrorHandler ? x.previousErrorHandler(d, e) : 0;
}

std::string X11Driver::DisplayName() const {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? d : "(DISPLAY is not set)";
}

void X11Driver::Flush() { XFlush(fl_display); }

void X11Driver::Sync() { XSync(fl_display, 0); }

// ---- Our windows ----------------------------------------------------------------------------

NativeWindow X11Driver::NativeOf(Fl_Window* w) { return w->shown() ? fl_xid(w) : 0; }

void X11Driver::SetWindowClass(NativeWindow w) {
  const char* name = Fl_Window::default_xclass();
  if (!w || !name || !*name) return;
  std::string res_class = name;
  res_class[0] = char(std::toupper(static_cast<unsigned char>(res_class[0])));
  XClassHint hint{const_cast<char*>(name), res_class.data()};
  XSetClassHint(fl_display, Window(w), &hint);
}

void X11Driver::SetKeepAbove(Fl_Window* w, bool above) {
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

void X11Driver::SetCursorHidden(Fl_Window* w, bool hidden) {
  // FLTK's hidden cursor is an image cursor: its colours parsed, the Render extension and
  // the cursor theme asked for, six round trips while the saver's window is first shown. A
  // core cursor of one clear pixel costs two (libXcursor's look at the Render extension).
  Fl_Window* top = w->top_window();
  if (!hidden || !top || !top->shown()) {
    w->cursor(hidden ? FL_CURSOR_NONE : FL_CURSOR_DEFAULT);
    return;
  }
  if (!blankCursor) blankCursor = BlankCursor(fl_display, RootWindow(fl_display, fl_screen));
  XDefineCursor(fl_display, fl_xid(top), blankCursor);
}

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

bool X11Driver::DrawSurface(const gfx::Surface& s, int x, int y, int w, int h) {
  if (!DirectVisual()) return false;
  PutPixels(fl_window, fl_gc, s, x, y, w, h);
  return true;
}

bool X11Driver::PresentSurface(Fl_Window* win, const gfx::Surface& s, int x, int y, int w, int h) {
  if (!win->shown() || !DirectVisual()) return false;
  // A GC of our own: FLTK's carries the clip of its last drawing.
  const Window xid = fl_xid(win);
  if (!presentGc) presentGc = XCreateGC(fl_display, xid, 0, nullptr);
  PutPixels(xid, presentGc, s, x, y, w, h);
  XFlush(fl_display);
  return true;
}

// ---- The screen -----------------------------------------------------------------------------

TRect X11Driver::ScreenBounds() {
  int x, y, w, h;
  Fl::screen_xywh(x, y, w, h, 0);
  return Bounds(x, y, w, h);
}

TRect X11Driver::WorkArea() {
  int x, y, w, h;
  Fl::screen_work_area(x, y, w, h, 0);
  return Bounds(x, y, w, h);
}

// ---- Input ----------------------------------------------------------------------------------

GrabResult X11Driver::GrabInput(NativeWindow w) {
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

void X11Driver::ReleaseInput() {
  XUngrabKeyboard(fl_display, CurrentTime);
  XUngrabPointer(fl_display, CurrentTime);
  XFlush(fl_display);
}

// ---- Other processes ------------------------------------------------------------------------

namespace {
int IgnoreXError(Display*, XErrorEvent*) {
  X11().sendFailed = true;
  return 0;
}
}  // namespace

bool X11Driver::WindowExists(NativeWindow w) {
  if (!fl_display || !w) return false;
  // A missing window must not end this process (Xlib's default handler exits on BadWindow).
  XSync(fl_display, 0);
  sendFailed = false;
  auto previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes attributes{};
  const Status ok = XGetWindowAttributes(fl_display, Window(w), &attributes);
  XSync(fl_display, 0);
  XSetErrorHandler(previous);
  return ok != 0 && !sendFailed;
}

bool X11Driver::SendWindowMessage(NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // A window that does not exist must not end this process (Xlib's default handler
  // exits on BadWindow).
  std::lock_guard lock(sendMutex);
  sendFailed = false;
  auto previous = XSetErrorHandler(IgnoreXError);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = d;
  ev.xclient.window = Window(target);
  ev.xclient.message_type = XInternAtom(d, kMessageAtomName, 0);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(msg);
  ev.xclient.data.l[1] = long(wParam);
  ev.xclient.data.l[2] = long(lParam);
  XSendEvent(d, Window(target), 0, NoEventMask, &ev);
  XSync(d, 0);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return !sendFailed;
}

// ---- The table's entry ----------------------------------------------------------------------

namespace {
// A display named in the environment; whether it answers is Open's to find out (and to say).
bool ProbeX11(unsigned) {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}
std::unique_ptr<DisplayDriver> CreateX11() { return std::make_unique<X11Driver>(); }
}  // namespace

const DriverEntry kX11DriverEntry{"x11", ProbeX11, CreateX11};

}  // namespace quba::detail
