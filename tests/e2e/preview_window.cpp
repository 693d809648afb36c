// The window a settings program would lend for a preview, for the end-to-end cases:
//   preview_window create WxH   makes a top-level window of that size with a magenta
//                               background, maps it, prints its id in decimal and ends;
//                               the window outlives this process (the X server keeps
//                               the resources of a client that asked for it)
//   preview_window destroy ID   destroys the window
// Unmapping and mapping it again are xdotool's.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Create(Display* d, const char* size) {
  unsigned w = 0, h = 0;
  if (std::sscanf(size, "%ux%u", &w, &h) != 2 || !w || !h) return 2;
  const int screen = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.background_pixel = 0xFF00FF;
  a.override_redirect = True;  // no window manager runs; keep it where it is put
  a.event_mask = StructureNotifyMask;
  Window win = XCreateWindow(d, RootWindow(d, screen), 10, 10, w, h, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
  XMapWindow(d, win);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == win) break;
  }
  XSetCloseDownMode(d, RetainPermanent);
  std::printf("%lu\n", win);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: preview_window create WxH | destroy ID\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "preview_window: no display\n");
    return 1;
  }
  int rc = 2;
  if (!std::strcmp(argv[1], "create")) {
    rc = Create(d, argv[2]);
  } else if (!std::strcmp(argv[1], "destroy")) {
    XDestroyWindow(d, Window(std::strtoul(argv[2], nullptr, 10)));
    XSync(d, False);
    rc = 0;
  }
  XCloseDisplay(d);
  return rc;
}
