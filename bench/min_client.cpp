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
#include <jpeglib.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int scr = DefaultScreen(d);
  const int sw = DisplayWidth(d, scr), sh = DisplayHeight(d, scr);

  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGRX;
  c.scale_num = 1;
  c.scale_denom = 1;
  while (c.scale_denom < 8 && c.image_width / (c.scale_denom * 2) >= unsigned(sw) &&
         c.image_height / (c.scale_denom * 2) >= unsigned(sh))
    c.scale_denom *= 2;
  jpeg_start_decompress(&c);
  const int w = int(c.output_width), h = int(c.output_height);
  std::vector<std::uint32_t> pic(std::size_t(w) * h);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pic.data() + std::size_t(c.output_scanline) * w);
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::fclose(f);

  std::vector<std::uint32_t> screen(std::size_t(sw) * sh);
  std::vector<int> xs(static_cast<std::size_t>(sw));
  for (int x = 0; x < sw; ++x) xs[std::size_t(x)] = int(std::int64_t(x) * w / sw);
  for (int y = 0; y < sh; ++y) {
    const std::uint32_t* src = pic.data() + std::size_t(std::int64_t(y) * h / sh) * w;
    std::uint32_t* dst = screen.data() + std::size_t(y) * sw;
    for (int x = 0; x < sw; ++x) dst[x] = src[xs[std::size_t(x)]];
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
                             reinterpret_cast<char*>(screen.data()), unsigned(sw), unsigned(sh), 32,
                             sw * 4);
  XPutImage(d, win, DefaultGC(d, scr), img, 0, 0, 0, 0, unsigned(sw), unsigned(sh));
  XSync(d, False);
  img->data = nullptr;
  XDestroyImage(img);
  for (;;) pause();
}
