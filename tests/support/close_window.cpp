// quba_close_window WINDOW: asks a window to close as a window manager's close button
// does (a WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW), for end-to-end tests on
// an X server without a window manager. Exit status 0 when sent, 1 when the display
// could not be opened, 2 on bad arguments.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long window = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
  if (argc != 2 || !end || *end || window == 0) {
    std::fprintf(stderr, "usage: quba_close_window WINDOW\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
