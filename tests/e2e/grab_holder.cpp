// Another program that holds the input, for the end-to-end cases:
//   grab_holder keyboard|pointer SECONDS KEYLOG
// maps a small window of its own, grabs the keyboard or the pointer for it, prints
// "held" and, after SECONDS (never when 0), lets go and gives its window the keyboard's
// focus, so that keys nobody else takes come to it. Every key it receives, grabbed or
// not, is appended to KEYLOG as the key's name, one a line. Ends on SIGTERM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>
#include <time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
volatile std::sig_atomic_t gStop = 0;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "keyboard") && std::strcmp(argv[1], "pointer"))) {
    std::fprintf(stderr, "usage: grab_holder keyboard|pointer SECONDS KEYLOG\n");
    return 2;
  }
  const bool keyboard = !std::strcmp(argv[1], "keyboard");
  const double hold = std::atof(argv[2]);
  std::FILE* log = std::fopen(argv[3], "a");
  Display* d = XOpenDisplay(nullptr);
  if (!d || !log) return 1;
  std::signal(SIGTERM, [](int) { gStop = 1; });
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.event_mask = KeyPressMask | StructureNotifyMask;
  Window win = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 60, 40, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
  XMapWindow(d, win);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == win) break;
  }
  const int r = keyboard ? XGrabKeyboard(d, win, False, GrabModeAsync, GrabModeAsync, CurrentTime)
                         : XGrabPointer(d, win, False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
  if (r != GrabSuccess) return 1;
  XSync(d, False);
  std::printf("held\n");
  std::fflush(stdout);
  const double until = hold > 0 ? Now() + hold : 0;
  bool holding = true;
  const int fd = ConnectionNumber(d);
  while (!gStop) {
    if (holding && until && Now() >= until) {
      holding = false;
      if (keyboard)
        XUngrabKeyboard(d, CurrentTime);
      else
        XUngrabPointer(d, CurrentTime);
      XSetInputFocus(d, win, RevertToPointerRoot, CurrentTime);
      XSync(d, False);
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != KeyPress) continue;
      char name[32] = {0};
      KeySym sym = 0;
      XLookupString(&e.xkey, name, sizeof name - 1, &sym, nullptr);
      const char* s = XKeysymToString(sym);
      std::fprintf(log, "%s\n", s ? s : "?");
      std::fflush(log);
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 50000};
    select(fd + 1, &set, nullptr, nullptr, &tv);
  }
  XCloseDisplay(d);
  return 0;
}
