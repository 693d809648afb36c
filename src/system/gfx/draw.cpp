// Pixels, fills, lines and rectangles with the selected pen and brush.
#include <algorithm>
#include <cstdlib>

#include "system/gfx/gdi_internal.h"

namespace quba {
namespace gfx::detail {
namespace {

// Mono targets hold only black and white, so the colour is reduced to a weighted brightness and
// cut at 128: pure green gives 255 * 587 / 1000 = 149 and becomes white, pure red gives 76 and
// becomes black.
Pixel device_colour(COLORREF c, bool mono) {
  Pixel p = colorref_to_pixel(c);
  if (!mono) return p;
  int lum = (pixel_r(p) * 299 + pixel_g(p) * 587 + pixel_b(p) * 114) / 1000;
  return lum >= 128 ? kWhite : 0;
}

// r is in surface coordinates. Clipping comes first because the row writes below have no bounds
// checks of their own; callers make sure t.surface is set.
void fill(const Target& t, RECT r, Pixel p) {
  r = intersect(r, t.clip);
  for (int y = r.top; y < r.bottom; ++y) std::fill(t.surface->row(y) + r.left, t.surface->row(y) + r.right, p);
}

// Dash patterns of cosmetic pens: alternating on and off run lengths.
struct Dashes {
  const int* runs = nullptr;
  int n = 0;
};
// The tables are static, so the returned pointer outlives the call. Each has an even length, which
// keeps even runs on and odd runs off after wrapping round. Other styles give n = 0, a solid line.
Dashes dashes(int style) {
  static const int dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6},
                   dashdotdot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return {dash, 2};
    case PS_DOT: return {dot, 2};
    case PS_DASHDOT: return {dashdot, 4};
    case PS_DASHDOTDOT: return {dashdotdot, 6};
    default: return {};
  }
}

// Draws pen lines on one target, keeping the dash position from one segment to the next.
struct PenDraw {
  const Target& t;
  Object* pen;
  Pixel on, off;
  bool opaque;
  Dashes d;
  int run = 0, left = 0;  // current run and pixels left in it
  // Union of the clipped squares really painted, in surface coordinates; stays empty when nothing
  // lands inside the clip.
  RECT touched{};

  PenDraw(const Target& target, Object* p, const DcState& st)
      : t(target), pen(p), on(device_colour(p->color, target.mono)),
        off(device_colour(st.bk, target.mono)), opaque(st.bk_mode == OPAQUE),
        d(p->width > 1 ? Dashes{} : dashes(p->style)) {
    if (d.n) left = d.runs[0];
  }

  void plot(int x, int y, Pixel c) {
    // The division truncates toward zero, so an even width leans right and down: width 3 covers x
    // - 1 to x + 1, width 2 covers x and x + 1.
    const int w = pen->width, lo = -(w - 1) / 2;
    RECT r = intersect(RECT{x + lo, y + lo, x + lo + w, y + lo + w}, t.clip);
    for (int yy = r.top; yy < r.bottom; ++yy)
      for (int xx = r.left; xx < r.right; ++xx) t.surface->at(xx, yy) = c;
    if (!empty(r)) touched = unite(touched, r);
  }

  // Uses up one dash step per call, even for a pixel that is clipped or falls in a transparent
  // gap, so clipping never shifts the pattern. PS_DOT gives three pixels on, then three off.
  void pixel(int x, int y) {
    bool is_on = true;
    if (d.n) {
      is_on = (run % 2) == 0;
      if (--left == 0) {
        run = (run + 1) % d.n;
        left = d.runs[run];
      }
    }
    if (is_on)
      plot(x, y, on);
    else if (opaque)
      plot(x, y, off);
  }

  // Bresenham from (x0, y0) to (x1, y1), surface coordinates, end point excluded.
  void line(int x0, int y0, int x1, int y1) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
      pixel(x0, y0);
      // Both tests need the error from before either step. From (0, 0) to (3, 1) this plots (0,
      // 0), (1, 0) and (2, 1), then stops on reaching the end point.
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
};

}  // namespace
}  // namespace gfx::detail

using namespace gfx;
using namespace gfx::detail;

namespace {
// The pixel under logical (x, y) of a DC, nullptr outside its surface or clip.
Pixel* pixel_at(HDC hdc, int x, int y, Target* t) {
  Dc* dc = find_dc(hdc);
  if (!dc) return nullptr;
  *t = resolve(*dc);
  // Added in 64 bits so that extreme coordinates cannot wrap into the clip; once the test passes,
  // both values fit an int again.
  const std::int64_t sx = std::int64_t(x) + t->off_x, sy = std::int64_t(y) + t->off_y;
  if (!t->surface || sx < t->clip.left || sx >= t->clip.right || sy < t->clip.top ||
      sy >= t->clip.bottom)
    return nullptr;
  return &t->surface->at(int(sx), int(sy));
}
}  // namespace

COLORREF GetPixel(HDC hdc, int x, int y) {
  Lock lock(registry().mutex);
  Target t;
  const Pixel* p = pixel_at(hdc, x, y, &t);
  return p ? pixel_to_colorref(*p) : CLR_INVALID;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  PendingPresent pp;
  COLORREF result;
  {
    Lock lock(registry().mutex);
    Target t;
    Pixel* p = pixel_at(hdc, x, y, &t);
    if (!p) return CLR_INVALID;
    *p = device_colour(color, t.mono);
    // Read back from the surface, so a mono target reports the black or white it stored, not the
    // colour asked for.
    result = pixel_to_colorref(*p);
    const int sx = x + t.off_x, sy = y + t.off_y;
    pp.add(t, RECT{sx, sy, sx + 1, sy + 1});
  }
  // Runs after the block has released the registry lock, so presenting does not happen under it.
  pp.run();
  return result;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  PendingPresent pp;
  {
    Lock lock(registry().mutex);
    Dc* dc = find_dc(hdc);
    Object* b = find_object(brush, ObjKind::Brush);
    if (!dc || !b) return 0;
    Target t = resolve(*dc);
    if (!t.surface) return 0;
    // A null brush counts as success but paints and presents nothing.
    if (b->null) return 1;
    RECT r{rect->left + t.off_x, rect->top + t.off_y, rect->right + t.off_x, rect->bottom + t.off_y};
    fill(t, r, device_colour(b->color, t.mono));
    pp.add(t, r);
  }
  pp.run();
  return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  PendingPresent pp;
  {
    Lock lock(registry().mutex);
    Dc* dc = find_dc(hdc);
    if (!dc) return kFalse;
    Target t = resolve(*dc);
    if (!t.surface) return kFalse;
    int l = std::min(left, right) + t.off_x, r = std::max(left, right) + t.off_x;
    int tp = std::min(top, bottom) + t.off_y, b = std::max(top, bottom) + t.off_y;
    Object* pen = find_object(dc->st.pen, ObjKind::Pen);
    Object* brush = find_object(dc->st.brush, ObjKind::Brush);
    const bool has_pen = pen && !pen->null;
    if (brush && !brush->null) {
      // With a pen, the fill leaves out the one-pixel border. Without one, the right and bottom
      // edges still stay unpainted, as on Windows: 0 to 10 fills pixels 0 to 8.
      RECT inner = has_pen ? RECT{l + 1, tp + 1, r - 1, b - 1} : RECT{l, tp, r - 1, b - 1};
      fill(t, inner, device_colour(brush->color, t.mono));
      pp.add(t, inner);
    }
    if (has_pen && r > l && b > tp) {
      PenDraw pd(t, pen, dc->st);
      if (r - l == 1 || b - tp == 1) {
        // One pixel thick: a single line, lengthened by one along its long side because line()
        // leaves out its end point. A 1 x 1 rectangle has no length at all, hence the separate
        // pixel.
        pd.line(l, tp, r - 1 + (r - l == 1 ? 0 : 1), b - 1 + (b - tp == 1 ? 0 : 1));
        if (r - l == 1 && b - tp == 1) pd.pixel(l, tp);
      } else {
        // Each side stops short of the corner where the next begins, so every corner takes one
        // dash step and the pattern runs on round the outline.
        pd.line(l, tp, r - 1, tp);
        pd.line(r - 1, tp, r - 1, b - 1);
        pd.line(r - 1, b - 1, l, b - 1);
        pd.line(l, b - 1, l, tp);
      }
      pp.add(t, pd.touched);
    }
  }
  pp.run();
  return kTrue;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return kFalse;
  if (old) *old = dc->st.pos;
  dc->st.pos = POINT{x, y};
  return kTrue;
}

BOOL LineTo(HDC hdc, int x, int y) {
  PendingPresent pp;
  {
    Lock lock(registry().mutex);
    Dc* dc = find_dc(hdc);
    if (!dc) return kFalse;
    Target t = resolve(*dc);
    POINT from = dc->st.pos;
    // The position is kept in logical units and moves even when a null pen draws nothing.
    dc->st.pos = POINT{x, y};
    Object* pen = find_object(dc->st.pen, ObjKind::Pen);
    if (!t.surface) return kFalse;
    if (pen && !pen->null) {
      // A new PenDraw for each call, so the dash pattern restarts with every LineTo.
      PenDraw pd(t, pen, dc->st);
      pd.line(from.x + t.off_x, from.y + t.off_y, x + t.off_x, y + t.off_y);
      pp.add(t, pd.touched);
    }
  }
  pp.run();
  return kTrue;
}

}  // namespace quba
