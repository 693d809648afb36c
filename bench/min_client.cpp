// The start-up anchor: the least a program can do to show the background picture on the
// whole screen with Xlib and libjpeg. Decodes the JPEG (with libjpeg's scaled decoding to
// the least eighth of its size that covers the screen, as the saver does), stretches it to
// the screen with the project's own area-averaging stretch (the graphics layer's halftone
// StretchBlt, linked in), maps a full-screen window and puts the picture into it; then
// waits to be killed. With --nearest it decodes at the largest power-of-two reduction that
// still covers the screen and resizes by the nearest pixel instead: the least work of all.
//
//   min_client [--nearest] picture.jpg
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "anchor_picture.h"

int main(int argc, char** argv) {
  const bool nearest = argc == 3 && std::strcmp(argv[1], "--nearest") == 0;
  if (argc != 2 && !nearest) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int scr = DefaultScreen(d);
  const int sw = DisplayWidth(d, scr), sh = DisplayHeight(d, scr);

  quba::gfx::Surface screen = AnchorPicture(argv[argc - 1], sw, sh, nearest);
  if (screen.width == 0) return 1;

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
                             reinterpret_cast<char*>(screen.pixels.data()), unsigned(sw),
                             unsigned(sh), 32, sw * 4);
  XPutImage(d, win, DefaultGC(d, scr), img, 0, 0, 0, 0, unsigned(sw), unsigned(sh));
  XSync(d, False);
  img->data = nullptr;
  XDestroyImage(img);
  for (;;) pause();
}
