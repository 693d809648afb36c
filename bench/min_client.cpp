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
#include <jpeglib.h>

#include "system/gfx/gdi.h"
#include "system/gfx/surface.h"

namespace {

// The least n of n/8 whose picture (libjpeg rounds each side up) covers w x h.
unsigned EighthsFor(unsigned fullWidth, unsigned fullHeight, int w, int h) {
  for (unsigned n = 1; n < 8; ++n)
    if ((fullWidth * n + 7) / 8 >= unsigned(w) && (fullHeight * n + 7) / 8 >= unsigned(h)) return n;
  return 8;
}

}  // namespace

int main(int argc, char** argv) {
  const bool nearest = argc == 3 && std::strcmp(argv[1], "--nearest") == 0;
  if (argc != 2 && !nearest) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int scr = DefaultScreen(d);
  const int sw = DisplayWidth(d, scr), sh = DisplayHeight(d, scr);

  FILE* f = std::fopen(argv[argc - 1], "rb");
  if (!f) return 1;
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGRX;
  if (nearest) {
    c.scale_num = 1;
    c.scale_denom = 1;
    while (c.scale_denom < 8 && c.image_width / (c.scale_denom * 2) >= unsigned(sw) &&
           c.image_height / (c.scale_denom * 2) >= unsigned(sh))
      c.scale_denom *= 2;
  } else {
    c.scale_num = EighthsFor(c.image_width, c.image_height, sw, sh);
    c.scale_denom = 8;
  }
  jpeg_start_decompress(&c);
  const int w = int(c.output_width), h = int(c.output_height);
  quba::gfx::Surface pic(w, h);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pic.row(int(c.output_scanline)));
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  if (!nearest)
    for (quba::gfx::Pixel& p : pic.pixels) p &= 0x00FFFFFF;  // the saver's pixels keep it 0

  quba::gfx::Surface screen(sw, sh);
  if (nearest) {
    std::vector<int> xs(static_cast<std::size_t>(sw));
    for (int x = 0; x < sw; ++x) xs[std::size_t(x)] = int(std::int64_t(x) * w / sw);
    for (int y = 0; y < sh; ++y) {
      const std::uint32_t* src = pic.row(int(std::int64_t(y) * h / sh));
      std::uint32_t* dst = screen.row(y);
      for (int x = 0; x < sw; ++x) dst[x] = src[xs[std::size_t(x)]];
    }
  } else {
    quba::HDC from = quba::create_surface_dc(&pic), to = quba::create_surface_dc(&screen);
    quba::SetStretchBltMode(to, quba::HALFTONE);
    quba::StretchBlt(to, 0, 0, sw, sh, from, 0, 0, w, h, quba::SRCCOPY);
    quba::DeleteDC(from);
    quba::DeleteDC(to);
  }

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
