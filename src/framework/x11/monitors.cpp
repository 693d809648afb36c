// The display driver on X11, the monitors the display is split into (RandR 1.5 monitors)
// and the black windows that cover every monitor but the saver's own (the primary one).
#include <vector>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/extensions/Xrandr.h>
#include "framework/x11/driver.h"

namespace quba::detail {

namespace {

// Asked once: the server's RandR version does not change while the program runs.
bool HasMonitors(Display* d) {
  int& has = X11().hasMonitors;
  if (has < 0) {
    int event = 0, error = 0, major = 0, minor = 0;
    has = XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
          (major > 1 || (major == 1 && minor >= 5));
  }
  return has != 0;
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

}  // namespace

Cursor BlankCursor(Display* d, Window w) {
  static const char bits[1] = {0};
  Pixmap p = XCreateBitmapFromData(d, w, bits, 1, 1);
  XColor black{};
  Cursor c = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
  XFreePixmap(d, p);
  return c;
}

std::vector<TRect> X11Driver::Monitors() { return MonitorsOf(fl_display); }

TRect X11Driver::PrimaryScreen() {
  Display* d = display();
  if (!d) return TRect{};
  const std::vector<TRect> monitors = MonitorsOf(d);
  if (monitors.size() >= 2) return monitors.front();
  const int screen = ScreenOf(d);
  return Bounds(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
}

void X11Driver::CoverOtherMonitors(bool cover) {
  Display* d = fl_display;
  if (!d) return;
  std::vector<TRect> rects;
  if (cover) {
    rects = Monitors();
    if (!rects.empty()) rects.erase(rects.begin());
  }
  for (Window w : covers) XDestroyWindow(d, w);
  covers.clear();
  const Window root = RootWindow(d, fl_screen);
  for (const TRect& r : rects) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, fl_screen);
    // No events selected: the covers take no input of their own, and what the pointer or
    // keyboard does over them goes to the grab of the window that holds it.
    a.event_mask = NoEventMask;
    const Window w =
        XCreateWindow(d, root, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                      static_cast<unsigned>(r.bottom - r.top), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(d, w, &hints);
    SetWindowClass(w);
    // The pointer stays hidden over the covers too.
    const Cursor c = BlankCursor(d, w);
    XDefineCursor(d, w, c);
    XFreeCursor(d, c);
    XMapRaised(d, w);
    covers.push_back(w);
  }
  XFlush(d);
}

}  // namespace quba::detail
