// Block transfers: BitBlt, StretchBlt, MaskBlt, PatBlt, and the graphics library's masked
// transparent blit built from them.
#include <algorithm>
#include <cmath>
#include <functional>

#include "system/gfx/gdi_internal.h"

namespace quba {
namespace gfx::detail {
namespace {

// The destination geometry of a stretch: the normalised rectangle on the surface, its
// visible part and the destination index ranges that part covers.
struct Geometry {
  RECT dest;     // surface coordinates, normalised
  RECT visible;  // dest clipped
  int dw = 0, dh = 0;
  bool mirror_x = false, mirror_y = false;
  double sx = 0, sy = 0, sw = 0, sh = 0;  // normalised source rectangle
  // Visible columns [i0, i1) and rows [j0, j1), counted from the top left corner of dest before
  // clipping.
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
};

// Returns false when there is nothing to draw: a zero size, or a destination wholly outside the
// clip. Negative sizes extend left or up from the given point, so x = 100 with w = -20 covers 80
// to 100 before the target's offset is added. An axis is mirrored only when exactly one of its two
// sizes is negative; two negatives cancel out.
bool geometry(const Target& t, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
              Geometry* g) {
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return false;
  if (w == INT32_MIN || h == INT32_MIN) return false;  // no magnitude to mirror
  g->mirror_x = (w < 0) != (sw < 0);
  g->mirror_y = (h < 0) != (sh < 0);
  const std::int64_t lx = std::int64_t(x) + (w < 0 ? w : 0) + t.off_x;
  const std::int64_t ly = std::int64_t(y) + (h < 0 ? h : 0) + t.off_y;
  g->dw = std::abs(w);
  g->dh = std::abs(h);
  // Edges are kept to half the 32-bit range so that their differences still fit: 1073741823 -
  // (-1073741824) is 2147483647, the largest int.
  auto clamp32 = [](std::int64_t v) {
    return LONG(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
  };
  g->dest = RECT{clamp32(lx), clamp32(ly), clamp32(lx + g->dw), clamp32(ly + g->dh)};
  g->visible = intersect(g->dest, t.clip);
  if (empty(g->visible)) return false;
  g->sx = double(sx) + (sw < 0 ? sw : 0);
  g->sy = double(sy) + (sh < 0 ? sh : 0);
  g->sw = std::abs(double(sw));
  g->sh = std::abs(double(sh));
  g->i0 = g->visible.left - g->dest.left;
  g->i1 = g->visible.right - g->dest.left;
  g->j0 = g->visible.top - g->dest.top;
  g->j1 = g->visible.bottom - g->dest.top;
  return true;
}

// The source span that destination indices [i0, i1) of n (mirrored or not) read.
void span(double s, double len, int n, bool mirror, int i0, int i1, double* lo, double* hi) {
  // Each destination pixel covers len / n source units, and a mirrored axis counts from the far
  // end. With s = 0, len = 20, n = 10 and indices [0, 3), the span is 0 to 6, or 14 to 20 when
  // mirrored.
  const double k = len / n;
  const int m0 = mirror ? n - i1 : i0, m1 = mirror ? n - i0 : i1;
  *lo = s + m0 * k;
  *hi = s + m1 * k;
}

}  // namespace

// Works out which part of a source of bounds_w by bounds_h pixels the visible destination needs,
// and how large that visible part is. It draws nothing. False means that no source pixel is
// needed.
bool visible_source(Dc& dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                    int bounds_w, int bounds_h, RECT* part, int* vis_w, int* vis_h) {
  Target t = resolve(dc);
  if (!t.valid()) return false;
  Geometry g;
  if (!geometry(t, x, y, w, h, sx, sy, sw, sh, &g)) return false;
  double xlo, xhi, ylo, yhi;
  span(g.sx, g.sw, g.dw, g.mirror_x, g.i0, g.i1, &xlo, &xhi);
  span(g.sy, g.sh, g.dh, g.mirror_y, g.j0, g.j1, &ylo, &yhi);
  // The low edge rounds down and the high edge up, so partly used source pixels are included: 2.3
  // to 5.1 becomes 2 to 6.
  auto fl = [](double v, int hi) { return LONG(std::clamp(std::floor(v), 0.0, double(hi))); };
  auto ce = [](double v, int hi) { return LONG(std::clamp(std::ceil(v), 0.0, double(hi))); };
  *part = RECT{fl(xlo, bounds_w), fl(ylo, bounds_h), ce(xhi, bounds_w), ce(yhi, bounds_h)};
  *vis_w = g.i1 - g.i0;
  *vis_h = g.j1 - g.j0;
  return !empty(*part);
}

// Expects the caller to hold the registry lock and to run `pp` after releasing it, as StretchBlt
// does. False means only that the destination has no surface; an empty area or a missing pattern
// is a success that draws nothing.
bool stretch_locked(Dc& dc, int x, int y, int w, int h, const StretchSource& src, int sx,
                    int sy, int sw, int sh, const SrcConv& conv, DWORD rop, bool force_halftone,
                    PendingPresent& pp) {
  Target t = resolve(dc);
  if (!t.surface) return false;
  Pixel pattern = 0;
  if (rop_uses_pattern(rop) && !pattern_pixel(dc, t.mono, &pattern)) return true;
  Geometry g;
  if (!geometry(t, x, y, w, h, sx, sy, sw, sh, &g)) return true;
  const bool halftone = force_halftone || dc.st.stretch_mode == HALFTONE;
  std::vector<Pixel> out;
  std::vector<std::uint8_t> covered;
  const int vw = g.i1 - g.i0;
  // In bands of rows, so the resampled pixels stay in the cache on their way to the
  // destination (a screen-sized picture would otherwise pass through megabytes of buffer).
  const int band = std::max(1, 65536 / std::max(vw, 1));
  // Source coordinates are turned into view pixels here: with offset 10 and step 2, coordinate 30
  // is view pixel 10. The resampler works on destination indices, so it receives the full size as
  // well as the visible range.
  Resampler resampler(src.view, (g.sx - src.offset_x) / src.step_x,
                      (g.sy - src.offset_y) / src.step_y, g.sw / src.step_x, g.sh / src.step_y,
                      g.dw, g.dh, g.mirror_x, g.mirror_y, g.i0, g.j0, g.i1, g.j1, halftone);
  // A plain copy of pixels that all have a source goes straight into the destination, unless
  // the source lies in the destination's own pixels (it would read what it has written).
  const Pixel* first = t.surface->pixels.data();
  // std::less gives a total order even for pointers into different buffers, where a plain < would
  // be unspecified.
  const Pixel* last = first + t.surface->pixels.size();
  const bool overlaps = !std::less<const Pixel*>()(src.view.base, first) &&
                        std::less<const Pixel*>()(src.view.base, last);
  // 0xCC is the operation byte of SRCCOPY. The shortcut bypasses rop_rect, so it is closed to
  // transfers that need a colour conversion, the mono threshold below or gaps left for uncovered
  // pixels.
  if (((rop >> 16) & 0xFF) == 0xCC && conv.mode == SrcConv::None && !(t.mono && src.mono) &&
      !overlaps && resampler.covers_all()) {
    resampler.rows_into(g.j0, g.j1, t.surface->row(g.visible.top) + g.visible.left,
                        t.surface->width);
    pp.add(t, g.visible);
    return true;
  }
  // A band holds about 65536 pixels and at least one row: a visible width of 1000 gives 65 rows.
  for (int b0 = g.j0; b0 < g.j1; b0 += band) {
    const int b1 = std::min(g.j1, b0 + band);
    resampler.rows(b0, b1, out, covered);
    // Resampling can blend black and white into greys; a mono destination needs one or the other,
    // so the 0x800000 bit decides.
    if (t.mono && src.mono)
      for (Pixel& p : out) p = (p & 0x800000) ? kWhite : 0;
    for (int j = 0; j < b1 - b0; ++j) {
      const std::uint8_t* c = covered.data() + std::size_t(j) * std::size_t(vw);
      const Pixel* row = out.data() + std::size_t(j) * std::size_t(vw);
      const int y = g.visible.top + (b0 - g.j0) + j;
      // Walks runs of covered pixels and draws each with one rop_rect call. Destination pixels
      // without a source are skipped and keep their value.
      for (int i = 0; i < vw;) {
        if (!c[i]) {
          ++i;
          continue;
        }
        int e = i;
        while (e < vw && c[e]) ++e;
        RECT r{g.visible.left + i, y, g.visible.left + e, y + 1};
        rop_rect(*t.surface, r, row + i, vw, conv, pattern, rop);
        i = e;
      }
    }
  }
  pp.add(t, g.visible);
  return true;
}

namespace {

// The part of a w x h transfer at logical (x, y) of the destination that has a source:
// r in destination surface coordinates, (dx, dy) from there to source surface coordinates.
struct Transfer {
  Target td, ts;
  RECT r;
  int dx = 0, dy = 0;
};

// Clips the rectangle to the destination and, when `s` is given, to the area the source can
// supply. False means a missing surface; an empty `r` is still a success, so callers must test for
// it. For example, X = 100 and a source x of 5 with no offset give dx = -95, so a source clip
// starting at 0 allows destination columns from 95 on.
bool transfer(Dc& d, Dc* s, int x, int y, int w, int h, int sx, int sy, Transfer* tr) {
  tr->td = resolve(d);
  if (!tr->td.surface) return false;
  const std::int64_t X = std::int64_t(x) + tr->td.off_x, Y = std::int64_t(y) + tr->td.off_y;
  tr->r = intersect(rect_at(X, Y, w, h), tr->td.clip);
  if (s) {
    tr->ts = resolve(*s, false);
    if (!tr->ts.surface) return false;
    const std::int64_t dx = std::int64_t(sx) + tr->ts.off_x - X;
    const std::int64_t dy = std::int64_t(sy) + tr->ts.off_y - Y;
    const RECT& b = tr->ts.clip;
    tr->r = intersect(tr->r, rect_at(b.left - dx, b.top - dy, b.right - b.left, b.bottom - b.top));
    // This must precede the narrowing below, because without an overlap the 64-bit offsets may not
    // fit an int.
    if (empty(tr->r)) return true;
    tr->dx = int(dx);  // within surface range once something overlaps
    tr->dy = int(dy);
  }
  return true;
}

// The source pixels of a transfer, copied aside when source and destination share pixels.
const Pixel* source_pixels(const Transfer& tr, std::vector<Pixel>& copy, std::ptrdiff_t* stride) {
  // Needs a non-empty `r`. The result points at the source pixel for the top left corner of `r`,
  // so `r` must not change afterwards. It points either into the surface or into `copy`, which
  // must therefore outlive its use.
  const Surface& s = *tr.ts.surface;
  const Pixel* p = s.row(tr.r.top + tr.dy) + (tr.r.left + tr.dx);
  *stride = s.width;
  // Without the copy, a move within one surface could read pixels it had already overwritten.
  if (tr.ts.surface != tr.td.surface) return p;
  const int w = tr.r.right - tr.r.left, h = tr.r.bottom - tr.r.top;
  copy.resize(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    std::copy_n(p + std::ptrdiff_t(y) * s.width, w, copy.data() + std::size_t(y) * std::size_t(w));
  *stride = w;
  return copy.data();
}

}  // namespace
}  // namespace gfx::detail

using namespace gfx;
using namespace gfx::detail;

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  // Declared outside the locked block: changed areas are collected under the lock, and run() is
  // called only once it has been released.
  PendingPresent pp;
  {
    Lock lock(registry().mutex);
    Dc* d = find_dc(dst);
    if (!d) return kFalse;
    // The source handle is looked up only when the operation reads a source, which is what lets
    // PatBlt pass null.
    const bool uses_src = rop_uses_source(rop);
    Dc* s = nullptr;
    if (uses_src && !(s = find_dc(src))) return kFalse;
    Transfer tr;
    if (!transfer(*d, s, x, y, width, height, sx, sy, &tr)) return kFalse;
    // Tested after transfer, so a destination without a surface fails even for an empty size.
    if (width <= 0 || height <= 0 || empty(tr.r)) return kTrue;
    Pixel pattern = 0;
    if (rop_uses_pattern(rop) && !pattern_pixel(*d, tr.td.mono, &pattern)) return kTrue;
    std::vector<Pixel> copy;
    std::ptrdiff_t stride = 0;
    const Pixel* sp = s ? source_pixels(tr, copy, &stride) : nullptr;
    SrcConv conv = s ? make_conv(tr.ts.mono, s->st.bk, tr.td.mono, d->st.text, d->st.bk)
                     : SrcConv{};
    rop_rect(*tr.td.surface, tr.r, sp, stride, conv, pattern, rop);
    pp.add(tr.td, tr.r);
  }
  pp.run();
  return kTrue;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
                int swidth, int sheight, DWORD rop) {
  // Equal positive sizes need no resampling. Equal negative sizes go on to the stretch code, since
  // BitBlt draws nothing for them.
  if (width == swidth && height == sheight && width > 0 && height > 0)
    return BitBlt(dst, x, y, width, height, src, sx, sy, rop);
  if (!rop_uses_source(rop))
    return PatBlt(dst, x, y, width, height, rop);
  PendingPresent pp;
  bool ok;
  {
    Lock lock(registry().mutex);
    Dc* d = find_dc(dst);
    Dc* s = find_dc(src);
    if (!d || !s) return kFalse;
    Target ts = resolve(*s, false);
    Target td = resolve(*d);
    if (!ts.surface || !td.surface) return kFalse;
    StretchSource ss;
    const RECT& b = ts.clip;
    // The view covers only the source's clip, and the offsets give the logical position of its
    // first pixel, so source coordinates still line up.
    ss.view = View{ts.surface->pixels.data() + std::ptrdiff_t(b.top) * ts.surface->width + b.left,
                   ts.surface->width, b.right - b.left, b.bottom - b.top};
    ss.mono = ts.mono;
    ss.offset_x = b.left - ts.off_x;
    ss.offset_y = b.top - ts.off_y;
    // A shared surface is read from a copy, since the destination may overlap it.
    Surface copy;
    // `copy` is declared outside this branch because the view points into it until stretch_locked
    // returns. It starts at the same pixel as the old view, so the offsets stay valid.
    if (ts.surface == td.surface) {
      copy = Surface(ss.view.width, ss.view.height);
      for (int row = 0; row < ss.view.height; ++row)
        std::copy_n(ss.view.base + std::ptrdiff_t(row) * ss.view.stride, ss.view.width,
                    copy.row(row));
      ss.view = View{copy.pixels.data(), copy.width, copy.width, copy.height};
    }
    SrcConv conv = make_conv(ts.mono, s->st.bk, td.mono, d->st.text, d->st.bk);
    ok = stretch_locked(*d, x, y, width, height, ss, sx, sy, swidth, sheight, conv, rop, false,
                        pp);
  }
  pp.run();
  return ok ? kTrue : kFalse;
}

BOOL MaskBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
             HBITMAP mask, int mx, int my, DWORD rop4) {
  // `fore` applies where the mask is set and `back` where it is clear. The top byte of rop4 holds
  // the operation of `back`, which borrows its low word from `fore`: 0xCCAA0029 splits into
  // 0x00AA0029 and 0x00CC0029.
  const DWORD fore = rop4 & 0x00FFFFFF;
  const DWORD back = ((rop4 >> 8) & 0x00FF0000) | (fore & 0xFFFF);
  if (!mask) return BitBlt(dst, x, y, width, height, src, sx, sy, fore);
  PendingPresent pp;
  {
    Lock lock(registry().mutex);
    Dc* d = find_dc(dst);
    Object* m = find_object(mask, ObjKind::Bitmap);
    if (!d || !m || !m->mono) return kFalse;
    const bool uses_src = rop_uses_source(fore) || rop_uses_source(back);
    Dc* s = nullptr;
    if (uses_src && !(s = find_dc(src))) return kFalse;
    Transfer tr;
    if (!transfer(*d, s, x, y, width, height, sx, sy, &tr)) return kFalse;
    if (width <= 0 || height <= 0) return kTrue;
    // Destination (X, Y) reads mask (X + mdx, Y + mdy).
    const std::int64_t mdx64 = std::int64_t(mx) - (std::int64_t(x) + tr.td.off_x);
    const std::int64_t mdy64 = std::int64_t(my) - (std::int64_t(y) + tr.td.off_y);
    // Mask pixel (0, 0) falls on destination (-mdx, -mdy), so this limits drawing to the area the
    // mask covers. It has to come before source_pixels, whose pointer is tied to the final top
    // left corner of `r`.
    tr.r = intersect(tr.r, rect_at(-mdx64, -mdy64, m->surface.width, m->surface.height));
    if (empty(tr.r)) return kTrue;
    const int mdx = int(mdx64), mdy = int(mdy64);
    Pixel pattern = 0;
    // A missing pattern matters only if one of the two operations uses it.
    const bool has_pattern = pattern_pixel(*d, tr.td.mono, &pattern);
    if ((rop_uses_pattern(fore) || rop_uses_pattern(back)) && !has_pattern) return kTrue;
    std::vector<Pixel> copy;
    std::ptrdiff_t stride = 0;
    const Pixel* sp = s ? source_pixels(tr, copy, &stride) : nullptr;
    SrcConv conv = s ? make_conv(tr.ts.mono, s->st.bk, tr.td.mono, d->st.text, d->st.bk)
                     : SrcConv{};
    const bool keep_or_copy = (fore >> 16 & 0xFF) == 0xAA && (back >> 16 & 0xFF) == 0xCC;
    for (int row = tr.r.top; row < tr.r.bottom; ++row) {
      const Pixel* mrow = m->surface.row(row + mdy) + mdx;
      // Where the mask is set the destination stays, elsewhere the source replaces it, without a
      // branch per pixel. The __restrict on the source row relies on source_pixels having copied a
      // shared surface.
      if (keep_or_copy && sp && conv.mode == SrcConv::None) {  // the transparent blit
        const Pixel* __restrict srow = sp + std::ptrdiff_t(row - tr.r.top) * stride;
        const Pixel* __restrict mr = mrow + tr.r.left;
        Pixel* __restrict drow = tr.td.surface->row(row) + tr.r.left;
        const int n = tr.r.right - tr.r.left;
        for (int i = 0; i < n; ++i)  // masks are 0 or 0xFFFFFF
          drow[i] = (drow[i] & mr[i]) | (srow[i] & ~mr[i] & kWhite);
        continue;
      }
      const Pixel* srow = sp ? sp + std::ptrdiff_t(row - tr.r.top) * stride : nullptr;
      // Splits the row into runs of equal mask bits and draws each with its own operation: bits 1
      // 1 0 give a run of two with `fore`, then one with `back`.
      for (int col = tr.r.left; col < tr.r.right;) {
        const bool bit = mrow[col] != 0;
        int e = col;
        while (e < tr.r.right && (mrow[e] != 0) == bit) ++e;
        rop_rect(*tr.td.surface, RECT{col, row, e, row + 1},
                 srow ? srow + (col - tr.r.left) : nullptr, stride, conv, pattern,
                 bit ? fore : back);
        col = e;
      }
    }
    pp.add(tr.td, tr.r);
  }
  pp.run();
  return kTrue;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  if (rop_uses_source(rop)) return kFalse;
  // BitBlt draws nothing for negative sizes, so they are flipped first: x = 50 with width -10
  // becomes x = 40 with width 10.
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  return BitBlt(hdc, x, y, width, height, nullptr, 0, 0, rop);
}

// Draws the source where the mask is black and keeps the destination where it is white. Equal
// sizes take one MaskBlt; otherwise the picture is built from raster operations on a scratch
// bitmap.
BOOL TransparentStretchBlt(HDC dst, int dx, int dy, int dw, int dh, HDC src, int sx, int sy,
                           int sw, int sh, HDC maskDC, int mx, int my) {
  if (dw == sw && dh == sh) {
    HBITMAP mask = GetCurrentObject(maskDC, OBJ_BITMAP);
    return MaskBlt(dst, dx, dy, dw, dh, src, sx, sy, mask, mx, my, MAKEROP4(DSTCOPY, SRCCOPY));
  }
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP scratch = CreateCompatibleBitmap(src, sw, sh);
  if (!mem || !scratch) {
    DeleteObject(scratch);
    DeleteDC(mem);
    return kFalse;
  }
  HGDIOBJ old = SelectObject(mem, scratch);
  // The mask goes in first, because SRCERASE combines the source with the inverse of what is
  // already there. The scratch then holds the source where the mask was black and zero where it
  // was white.
  StretchBlt(mem, 0, 0, sw, sh, maskDC, mx, my, sw, sh, SRCCOPY);
  StretchBlt(mem, 0, 0, sw, sh, src, sx, sy, sw, sh, SRCERASE);
  // A mono mask takes the destination's text and background colours when drawn to a colour
  // surface, so they must be black and white for the AND; the caller's colours are put back at the
  // end.
  COLORREF text = SetTextColor(dst, RGB(0, 0, 0));
  COLORREF bk = SetBkColor(dst, RGB(255, 255, 255));
  // The AND blackens the pixels to be replaced, and the XOR then fills them. Under white, 0x112233
  // & 0xFFFFFF ^ 0 stays 0x112233; under black, the result is 0 ^ source, the source itself.
  StretchBlt(dst, dx, dy, dw, dh, maskDC, mx, my, sw, sh, SRCAND);
  StretchBlt(dst, dx, dy, dw, dh, mem, 0, 0, sw, sh, SRCINVERT);
  // The scratch bitmap is deselected before it is deleted, as GDI requires.
  SelectObject(mem, old);
  DeleteObject(scratch);
  DeleteDC(mem);
  SetTextColor(dst, text);
  SetBkColor(dst, bk);
  return kTrue;
}

}  // namespace quba
