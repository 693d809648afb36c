// The start-up anchor: the least a program can do to show the background picture on the
// whole screen with Xlib and libjpeg. Decodes the JPEG (the size the screen needs, with
// libjpeg's scaled decoding where the screen is smaller), resizes it to the screen (nearest
// pixel), maps a full-screen window and puts the picture into it; then waits to be killed.
//
//   min_client picture.jpg
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "anchor_picture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int scr = DefaultScreen(d);
  const int sw = DisplayWidth(d, scr), sh = DisplayHeight(d, scr);

  std::vector<std::uint32_t> screen = AnchorPicture(argv[1], sw, sh);
  if (screen.empty()) return 1;

  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = BlackPixel(d, scr);
  a.event_mask = ExposureMask | StructureNotifyMask;
  Window win = XCreateWindow(d, RootWindow(d, scr), 0, 0, unsigned(sw), unsigned(sh), 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XMapWindow(d, win);
  XEvent ev;
  do XNextEvent(d, &ev);
  while (ev.type != Expose);
  XImage* img = XCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, 0,
                             reinterpret_cast<char*>(screen.data()), unsigned(sw), unsigned(sh), 32,
                             sw * 4);
  XPutImage(d, win, DefaultGC(d, scr), img, 0, 0, 0, 0, unsigned(sw), unsigned(sh));
  XSync(d, False);
  img->data = nullptr;
  XDestroyImage(img);
  for (;;) pause();
}
