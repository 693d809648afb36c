// The monitors the display is split into (RandR 1.5 monitors) and the black windows that
// cover every monitor but the saver's own.
#include <vector>

#include "framework/display_driver.h"
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/extensions/Xrandr.h>

namespace quba::detail::driver {

namespace {

std::vector<Window> gCovers;

// Asked once: the server's RandR version does not change while the program runs.
bool HasMonitors(Display* d) {
  static const bool has = [d] {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &event, &error) || !XRRQueryVersion(d, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 5);
  }();
  return has;
}

int ScreenOf(Display* d) { return d == fl_display ? fl_screen : DefaultScreen(d); }

std::vector<TRect> MonitorsOf(Display* d) {
  std::vector<TRect> out;
  if (!d || !HasMonitors(d)) return out;
  int n = 0;
  XRRMonitorInfo* m = XRRGetMonitors(d, RootWindow(d, ScreenOf(d)), True, &n);
  if (!m) return out;
  for (int i = 0; i < n; ++i) {
    if (m[i].width <= 0 || m[i].height <= 0) continue;
    const TRect r = Bounds(m[i].x, m[i].y, m[i].width, m[i].height);
    if (m[i].primary)
      out.insert(out.begin(), r);
    else
      out.push_back(r);
  }
  XRRFreeMonitors(m);
  return out;
}

// A cursor with no visible pixel, so the pointer stays hidden over the covers too.
Cursor BlankCursor(Display* d, Window w) {
  static const char bits[1] = {0};
  Pixmap p = XCreateBitmapFromData(d, w, bits, 1, 1);
  XColor black{};
  Cursor c = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
  XFreePixmap(d, p);
  return c;
}

}  // namespace

std::vector<TRect> Monitors() { return MonitorsOf(fl_display); }

TRect PrimaryScreen(void* connection) {
  auto* d = static_cast<Display*>(connection);
  if (!d) return TRect{};
  const std::vector<TRect> monitors = MonitorsOf(d);
  if (monitors.size() >= 2) return monitors.front();
  const int screen = ScreenOf(d);
  return Bounds(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
}

void SetCovers(const std::vector<TRect>& rects) {
  Display* d = fl_display;
  if (!d) return;
  for (Window w : gCovers) XDestroyWindow(d, w);
  gCovers.clear();
  const Window root = RootWindow(d, fl_screen);
  for (const TRect& r : rects) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, fl_screen);
    // No events selected: the covers take no input of their own, and what the pointer or
    // keyboard does over them goes to the grab of the window that holds it.
    a.event_mask = NoEventMask;
    const Window w = XCreateWindow(d, root, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                   static_cast<unsigned>(r.bottom - r.top), 0, CopyFromParent,
                                   InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(d, w, &hints);
    SetWindowClass(w);
    const Cursor c = BlankCursor(d, w);
    XDefineCursor(d, w, c);
    XFreeCursor(d, c);
    XMapRaised(d, w);
    gCovers.push_back(w);
  }
  XFlush(d);
}

}  // namespace quba::detail::driver
