// Ternary raster operations: every result bit is the ROP's truth table looked up with the
// pattern, source and destination bits; the common codes have loops of their own.
#include <cstring>

#include "system/gfx/gdi_internal.h"

namespace quba::gfx::detail {

// Formats that match leave the mode at None, and only the colours the chosen mode reads are filled
// in.
SrcConv make_conv(bool src_mono, COLORREF src_bk, bool dst_mono, COLORREF dst_text,
                  COLORREF dst_bk) {
  SrcConv c;
  if (!src_mono && dst_mono) {
    c.mode = SrcConv::ColourToMono;
    c.key = colorref_to_pixel(src_bk);
  } else if (src_mono && !dst_mono) {
    c.mode = SrcConv::MonoToColour;
    c.zero = colorref_to_pixel(dst_text);
    c.one = colorref_to_pixel(dst_bk);
  }
  return c;
}

// The ROP code's truth-table byte: bit (P << 2 | S << 1 | D) is the result.
static inline unsigned rop_byte(DWORD rop) { return (rop >> 16) & 0xFF; }

// The source matters when flipping S changes some result bit. Mask 0x33 picks the table entries
// with S = 0, and the shift by 2 lines up their S = 1 partners. 0xCC compares 0x33 with 0 and uses
// the source; 0x5A compares 0x12 with 0x12 and does not.
bool rop_uses_source(DWORD rop) {
  unsigned b = rop_byte(rop);
  return ((b >> 2) & 0x33) != (b & 0x33);
}

// The same test for P, whose two halves of the table are the nibbles: 0xF0 compares 0xF with 0,
// 0xCC compares 0xC with 0xC.
bool rop_uses_pattern(DWORD rop) {
  unsigned b = rop_byte(rop);
  return ((b >> 4) & 0x0F) != (b & 0x0F);
}

bool pattern_pixel(Dc& dc, bool dst_mono, Pixel* out) {
  Object* brush = find_object(dc.st.brush, ObjKind::Brush);
  if (!brush || brush->null) return false;
  Pixel p = colorref_to_pixel(brush->color);
  if (dst_mono) {
    // A monochrome destination gets no dithering, just a threshold on brightness: pure red gives
    // 76 and turns black, pure green gives 149 and turns white.
    int lum = (pixel_r(p) * 299 + pixel_g(p) * 587 + pixel_b(p) * 114) / 1000;
    p = lum >= 128 ? kWhite : 0;
  }
  *out = p;
  return true;
}

namespace {

// Each set bit of the code adds the pixel bits where P, S and D match that entry. 0x88 has bits 3
// and 7, (~p & s & d) | (p & s & d), which is s & d. The final mask drops the top byte, which the
// complements can set.
inline Pixel rop_generic(unsigned code, Pixel p, Pixel s, Pixel d) {
  Pixel r = 0;
  for (unsigned i = 0; i < 8; ++i)
    if (code & (1u << i)) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r & kWhite;
}

// The source is converted by c before f combines it with the destination. The __restrict pointers
// promise that the source and destination pixels do not overlap.
template <class F, class C>
void run_rows(Surface& dst, const RECT& r, const Pixel* src, std::ptrdiff_t stride, F f, C c) {
  const int w = r.right - r.left;
  for (int y = r.top; y < r.bottom; ++y) {
    Pixel* __restrict d = dst.row(y) + r.left;
    const Pixel* __restrict s = src + std::ptrdiff_t(y - r.top) * stride;
    for (int x = 0; x < w; ++x) d[x] = f(c(s[x]), d[x]) & kWhite;
  }
}

// One loop per kind of source conversion, so that none is decided per pixel.
template <class F>
void run(Surface& dst, const RECT& r, const Pixel* src, std::ptrdiff_t stride,
         const SrcConv& conv, F f) {
  // Without a source f receives 0 in its place, and the conversion is skipped.
  if (!src) {
    const int w = r.right - r.left;
    for (int y = r.top; y < r.bottom; ++y) {
      Pixel* d = dst.row(y) + r.left;
      for (int x = 0; x < w; ++x) d[x] = f(0, d[x]) & kWhite;
    }
    return;
  }
  switch (conv.mode) {
    case SrcConv::None:
      return run_rows(dst, r, src, stride, f, [](Pixel s) { return s; });
    case SrcConv::ColourToMono: {
      const Pixel key = conv.key;
      return run_rows(dst, r, src, stride, f,
                      [key](Pixel s) { return (s & kWhite) == key ? kWhite : Pixel(0); });
    }
    case SrcConv::MonoToColour: {
      const Pixel zero = conv.zero, one = conv.one;
      return run_rows(dst, r, src, stride, f,
                      [zero, one](Pixel s) { return (s & 0x800000) ? one : zero; });
    }
  }
}

}  // namespace

void rop_rect(Surface& dst, const RECT& r, const Pixel* src, std::ptrdiff_t stride,
              const SrcConv& conv, Pixel p, DWORD rop) {
  if (empty(r)) return;
  const unsigned code = rop_byte(rop);
  // A copy without conversion moves whole rows, and memmove allows the two to overlap within a
  // row. Unlike the loops below, it carries the top byte of each pixel along unmasked.
  if (code == 0xCC && src && conv.mode == SrcConv::None) {  // plain copy
    const std::size_t bytes = std::size_t(r.right - r.left) * sizeof(Pixel);
    for (int y = r.top; y < r.bottom; ++y)
      std::memmove(dst.row(y) + r.left, src + std::ptrdiff_t(y - r.top) * stride, bytes);
    return;
  }
  switch (code) {
    // Reached when the copy needs a format conversion or has no source; in the latter case it
    // writes 0.
    case 0xCC: return run(dst, r, src, stride, conv, [](Pixel s, Pixel) { return s; });
    case 0x88: return run(dst, r, src, stride, conv, [](Pixel s, Pixel d) { return s & d; });
    case 0xEE: return run(dst, r, src, stride, conv, [](Pixel s, Pixel d) { return s | d; });
    case 0x66: return run(dst, r, src, stride, conv, [](Pixel s, Pixel d) { return s ^ d; });
    case 0x44: return run(dst, r, src, stride, conv, [](Pixel s, Pixel d) { return s & ~d; });
    case 0x22: return run(dst, r, src, stride, conv, [](Pixel s, Pixel d) { return ~s & d; });
    case 0x33: return run(dst, r, src, stride, conv, [](Pixel s, Pixel) { return ~s; });
    case 0x11: return run(dst, r, src, stride, conv, [](Pixel s, Pixel d) { return ~(s | d); });
    case 0xBB: return run(dst, r, src, stride, conv, [](Pixel s, Pixel d) { return ~s | d; });
    // Codes whose result does not depend on the source pass null, so src is not read even if the
    // caller gave one.
    case 0x55: return run(dst, r, nullptr, 0, conv, [](Pixel, Pixel d) { return ~d; });
    case 0x00: return run(dst, r, nullptr, 0, conv, [](Pixel, Pixel) { return Pixel(0); });
    case 0xFF: return run(dst, r, nullptr, 0, conv, [](Pixel, Pixel) { return kWhite; });
    // The result is the destination itself, so there is nothing to write.
    case 0xAA: return;
    case 0xF0: return run(dst, r, nullptr, 0, conv, [p](Pixel, Pixel) { return p; });
    case 0x5A: return run(dst, r, nullptr, 0, conv, [p](Pixel, Pixel d) { return p ^ d; });
    case 0xC0: return run(dst, r, src, stride, conv, [p](Pixel s, Pixel) { return p & s; });
    default:
      // Drops the source when the table ignores it: 0xA0 is P & D, so the caller may pass null for
      // it.
      return run(dst, r, rop_uses_source(rop) ? src : nullptr, stride, conv,
                 [code, p](Pixel s, Pixel d) { return rop_generic(code, p, s, d); });
  }
}

}  // namespace quba::gfx::detail
