// The display driver on X11, windows of other programs: their state and place, drawing a
// picture into them, and the X errors about them.
//
// Such a window may be destroyed at any moment by the program that owns it, and the
// requests that were on their way to it then fail with BadWindow, BadDrawable or BadGC,
// often only noticed at a later round trip. Every window the driver is asked about is
// tracked by its id (and the id of the GC drawn with on it); the driver's error handler
// marks such a window gone and swallows the error, so it neither ends the program nor
// prints anything. Errors about anything else go on to the handler that was there before
// (FLTK's); the handler is the driver's one (X11Driver::OnXError).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "framework/x11/driver.h"
#include "system/gfx/surface.h"

#include <FL/Fl.H>
#include <FL/x.H>

namespace quba::detail {

namespace {

using Tracked = X11Driver::Tracked;

// One 8-bit channel placed into a visual's colour mask.
unsigned long Channel(std::uint8_t c, unsigned long mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask), bits = std::popcount(mask);
  const unsigned long v =
      bits >= 8 ? (unsigned long)c << (bits - 8) : (unsigned long)c >> (8 - bits);
  return (v << shift) & mask;
}

}  // namespace

bool X11Driver::TakeForeignError(const XErrorEvent& e) {
  if (e.error_code != BadWindow && e.error_code != BadDrawable && e.error_code != BadGC)
    return false;
  XID id = e.resourceid;
  if (auto g = gcWindow.find(id); g != gcWindow.end()) id = g->second;
  auto w = foreign.find(id);
  if (w == foreign.end()) return false;
  w->second.gone = true;
  return true;
}

X11Driver::Tracked& X11Driver::Track(NativeWindow w) { return foreign[XID(w)]; }

bool X11Driver::QueryWindow(NativeWindow w, WindowState* state) {
  if (!fl_display || w == 0 || w >= kNativeIdBound) return false;
  Tracked& t = Track(w);
  if (t.gone) return false;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(fl_display, Window(w), &a) || t.gone) {
    t.gone = true;
    return false;
  }
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(fl_display, Window(w), a.root, 0, 0, &x, &y, &child) || t.gone) {
    t.gone = true;
    return false;
  }
  t.visual = a.visual;
  t.depth = a.depth;
  if (state) {
    state->viewable = a.map_state == IsViewable;
    state->bounds = Bounds(x, y, a.width, a.height);
  }
  return true;
}

void X11Driver::PutPicture(NativeWindow target, const gfx::Surface& s, int x, int y, int w, int h) {
  auto it = foreign.find(XID(target));
  if (!fl_display || it == foreign.end() || w <= 0 || h <= 0) return;
  Tracked& t = it->second;
  Visual* v = t.visual;
  if (t.gone || !v || (v->c_class != TrueColor && v->c_class != DirectColor)) return;
  if (!t.gc) {
    t.gc = XCreateGC(fl_display, Window(target), 0, nullptr);
    if (!t.gc) return;
    gcWindow[XGContextFromGC(t.gc)] = XID(target);
  }
  XImage* img = XCreateImage(fl_display, v, unsigned(t.depth), ZPixmap, 0, nullptr, unsigned(w),
                             unsigned(h), 32, 0);
  if (!img) return;
  img->data = static_cast<char*>(std::malloc(std::size_t(img->bytes_per_line) * std::size_t(h)));
  if (!img->data) {
    XDestroyImage(img);
    return;
  }
  // Our pixels are 0x00RRGGBB: a 32-bit image with that layout in little-endian order
  // takes them row by row (with an opaque alpha byte where the window has one).
  const bool same = img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
                    v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
  if (same) {
    const std::uint32_t alpha = t.depth == 32 ? 0xFF000000u : 0;
    for (int r = 0; r < h; ++r) {
      const gfx::Pixel* src = s.row(y + r) + x;
      auto* dst = reinterpret_cast<std::uint32_t*>(
          img->data + std::size_t(r) * std::size_t(img->bytes_per_line));
      if (alpha)
        for (int c = 0; c < w; ++c) dst[c] = src[c] | alpha;
      else
        std::memcpy(dst, src, std::size_t(w) * sizeof(gfx::Pixel));
    }
  } else {
    for (int r = 0; r < h; ++r) {
      const gfx::Pixel* src = s.row(y + r) + x;
      for (int c = 0; c < w; ++c)
        XPutPixel(img, c, r,
                  Channel(gfx::pixel_r(src[c]), v->red_mask) |
                      Channel(gfx::pixel_g(src[c]), v->green_mask) |
                      Channel(gfx::pixel_b(src[c]), v->blue_mask));
    }
  }
  XPutImage(fl_display, Window(target), t.gc, img, 0, 0, x, y, unsigned(w), unsigned(h));
  XDestroyImage(img);  // frees the pixels as well
  XFlush(fl_display);
}

void X11Driver::ReleaseWindow(NativeWindow w) {
  auto it = foreign.find(XID(w));
  if (it == foreign.end() || !fl_display) return;
  // The record stays, so that errors still on their way about the window (or the GC) are
  // recognised as its own; only the GC is freed.
  if (it->second.gc) XFreeGC(fl_display, it->second.gc);
  it->second.gc = nullptr;
}

}  // namespace quba::detail
