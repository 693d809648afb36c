// Device-independent bitmaps: reading a BITMAPINFO and its pixels (1, 4, 8, 16, 24 and
// 32 bits, BI_RGB and BI_BITFIELDS, bottom-up and top-down), and StretchDIBits, which
// decodes only the part of the DIB that lands on visible destination pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "system/gfx/gdi_internal.h"

namespace quba {
namespace gfx::detail {
namespace {

// Largest decode StretchDIBits makes (pixels): beyond it the source is subsampled.
constexpr std::int64_t kMaxDecode = std::int64_t(1) << 24;

struct Dib {
  int width = 0, height = 0;  // height > 0
  bool top_down = false;
  int bpp = 0;
  std::size_t stride = 0;
  const BYTE* bits = nullptr;
  const Pixel* palette = nullptr;  // 256 entries; those beyond the table are black
  int palette_count = 0;
  bool bitfields = false;
  DWORD mask[3] = {};  // r, g, b
  int shift[3] = {}, nbits[3] = {};
};

DWORD read32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

void mask_layout(DWORD m, int* shift, int* nbits) {
  *shift = 0;
  *nbits = 0;
  if (!m) return;
  while (!(m & 1)) {
    m >>= 1;
    ++*shift;
  }
  while (m & 1) {
    m >>= 1;
    ++*nbits;
  }
}

// Sizes a DIB needs: the header with its masks and colour table, and its pixel rows.
// False for what we do not draw.
bool dib_sizes(const BITMAPINFOHEADER& h, std::size_t* info_bytes, std::size_t* table_at,
               std::uint64_t* stride, std::uint64_t* image_bytes) {
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024) return false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<LONG>::min())
    return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  if (h.biCompression == BI_BITFIELDS) {
    if (h.biBitCount != 16 && h.biBitCount != 32) return false;
  } else if (h.biCompression != BI_RGB) {
    return false;  // RLE and codecs are the AVI library's business
  }
  *table_at = h.biSize;
  // Three colour masks sit right after the 40-byte header: following it, or inside a
  // larger header.
  constexpr std::size_t kMasksEnd = sizeof(BITMAPINFOHEADER) + 12;
  if (h.biCompression == BI_BITFIELDS && *table_at < kMasksEnd) *table_at = kMasksEnd;
  std::size_t entries = 0;
  if (h.biBitCount <= 8) {
    const std::size_t full = std::size_t(1) << h.biBitCount;
    entries = h.biClrUsed ? std::min<std::size_t>(h.biClrUsed, full) : full;
  }
  *info_bytes = *table_at + 4 * entries;
  *stride = ((std::uint64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  *image_bytes = *stride * std::uint64_t(std::abs(std::int64_t(h.biHeight)));
  return true;
}

// The colour table of the last DIB drawn, converted to pixels. A clip's frames share one
// table, so it is converted once and then only compared. Used with the registry locked.
struct PaletteCache {
  BYTE raw[256 * 4] = {};
  int count = -1;
  Pixel pixels[256] = {};
};

const Pixel* converted_palette(const BYTE* table, int count) {
  static PaletteCache cache;
  const std::size_t bytes = std::size_t(count) * 4;
  if (count == cache.count && std::memcmp(cache.raw, table, bytes) == 0) return cache.pixels;
  std::memcpy(cache.raw, table, bytes);
  cache.count = count;
  for (int i = 0; i < 256; ++i) {
    const BYTE* q = table + std::size_t(i) * 4;
    cache.pixels[i] = i < count ? make_pixel(q[2], q[1], q[0]) : 0;
  }
  return cache.pixels;
}

bool parse(const BITMAPINFO* info, std::size_t info_size, const void* bits,
           std::size_t bits_size, UINT usage, Dib* d) {
  if (!info || !bits || usage != DIB_RGB_COLORS || info_size < sizeof(BITMAPINFOHEADER))
    return false;
  BITMAPINFOHEADER h;
  std::memcpy(static_cast<void*>(&h), info, sizeof h);
  std::size_t info_bytes = 0, table_at = 0;
  std::uint64_t stride = 0, image = 0;
  if (!dib_sizes(h, &info_bytes, &table_at, &stride, &image)) return false;
  if (info_bytes > info_size || image > bits_size) return false;
  const BYTE* raw = reinterpret_cast<const BYTE*>(info);
  d->width = h.biWidth;
  d->height = int(std::abs(std::int64_t(h.biHeight)));
  d->top_down = h.biHeight < 0;
  d->bpp = h.biBitCount;
  d->stride = std::size_t(stride);
  d->bits = static_cast<const BYTE*>(bits);
  d->palette_count = int((info_bytes - table_at) / 4);
  d->palette = converted_palette(raw + table_at, d->palette_count);
  if (h.biCompression == BI_BITFIELDS) {
    d->bitfields = true;
    for (int c = 0; c < 3; ++c) d->mask[c] = read32(raw + sizeof(BITMAPINFOHEADER) + 4 * c);
  } else if (h.biBitCount == 16) {
    d->bitfields = true;
    d->mask[0] = 0x7C00;
    d->mask[1] = 0x03E0;
    d->mask[2] = 0x001F;
  } else if (h.biBitCount == 32) {
    d->bitfields = false;  // B, G, R, X bytes
  }
  for (int c = 0; c < 3; ++c) mask_layout(d->mask[c], &d->shift[c], &d->nbits[c]);
  return true;
}

inline BYTE field(DWORD v, DWORD mask, int shift, int nbits) {
  if (!nbits) return 0;
  DWORD x = (v & mask) >> shift;
  if (nbits >= 8) return BYTE(x >> (nbits - 8));
  // Replicate the high bits so that full scale is 255.
  DWORD out = 0;
  int have = 0;
  while (have < 8) {
    out = (out << nbits) | x;
    have += nbits;
  }
  return BYTE(out >> (have - 8));
}

// Pixels of top-down row y, columns x0, x0 + step, ... (n of them).
void decode_row(const Dib& d, int y, int x0, int step, int n, Pixel* out) {
  const int stored = d.top_down ? y : d.height - 1 - y;
  const BYTE* row = d.bits + std::size_t(stored) * d.stride;
  // Entries beyond the colour table are black (the table is zeroed up to 256).
  const Pixel* pal = d.palette;
  auto fields = [&](DWORD v) {
    return make_pixel(field(v, d.mask[0], d.shift[0], d.nbits[0]),
                      field(v, d.mask[1], d.shift[1], d.nbits[1]),
                      field(v, d.mask[2], d.shift[2], d.nbits[2]));
  };
  const std::size_t s = std::size_t(step);
  std::size_t x = std::size_t(x0);
  switch (d.bpp) {
    case 1:
      for (int a = 0; a < n; ++a, x += s) out[a] = pal[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int a = 0; a < n; ++a, x += s)
        out[a] = pal[(x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)];
      break;
    case 8:
      for (int a = 0; a < n; ++a, x += s) out[a] = pal[row[x]];
      break;
    case 16:
      for (int a = 0; a < n; ++a, x += s) out[a] = fields(DWORD(row[2 * x]) | (DWORD(row[2 * x + 1]) << 8));
      break;
    case 24:
      for (int a = 0; a < n; ++a, x += s) {
        const BYTE* q = row + 3 * x;
        out[a] = make_pixel(q[2], q[1], q[0]);
      }
      break;
    case 32:
      for (int a = 0; a < n; ++a, x += s) {
        const BYTE* q = row + 4 * x;
        out[a] = d.bitfields ? fields(read32(q)) : make_pixel(q[2], q[1], q[0]);
      }
      break;
  }
}

// What a keyed row needs of an 8-bit DIB: the keyed palette and an index of the key colour
// (the bottom-left pixel's when it has it, as the key usually comes from there; -1 when no
// entry has the key colour).
struct Keyed8 {
  const KeyedTable* table = nullptr;
  int blank = -1;
};

Keyed8 keyed8(const Dib& d, Pixel key, bool near) {
  Keyed8 k;
  k.table = &keyed_table(d.palette, key, near);
  const BYTE corner = d.bits[d.top_down ? std::size_t(d.height - 1) * d.stride : 0];
  if (k.table->colour[corner] == kKeyed) {
    k.blank = corner;
    return k;
  }
  for (int i = 0; i < 256 && k.blank < 0; ++i)
    if (k.table->colour[i] == kKeyed) k.blank = i;
  return k;
}

// Rows [y0, y1) of the DIB, columns [fx, fx + n), keyed over bg into out (strides in pixels).
void keyed_rows(const Dib& d, const Keyed8& k8, int y0, int y1, int fx, int n, Pixel* out,
                std::ptrdiff_t out_stride, const Pixel* bg, std::ptrdiff_t bg_stride, Pixel key,
                bool near, std::vector<Pixel>& scratch) {
  // Row y0 as stored, and the step to the next row (upwards in a bottom-up DIB).
  const BYTE* row = d.bits + std::size_t(d.top_down ? y0 : d.height - 1 - y0) * d.stride;
  const std::ptrdiff_t stride = d.top_down ? std::ptrdiff_t(d.stride) : -std::ptrdiff_t(d.stride);
  if (d.bpp == 8) {
    const KeyedBand band{out, out_stride, bg, bg_stride, row + std::size_t(fx), stride, n, y1 - y0};
    keyed_rows8(band, *k8.table, k8.blank);
    return;
  }
  if (d.bpp == 24) {
    const Keyed24Band band{out,    out_stride, bg,     bg_stride, row + 3 * std::size_t(fx),
                           stride, n,          y1 - y0};
    keyed_rows24(band, key, near);
    return;
  }
  scratch.resize(std::size_t(n));
  for (int fy = y0; fy < y1; ++fy, out += out_stride, bg += bg_stride) {
    decode_row(d, fy, fx, 1, n, scratch.data());
    for (int i = 0; i < n; ++i) {
      const Pixel c = scratch[std::size_t(i)] & kWhite;
      out[i] = (c == key || (near && near_key(c, key))) ? bg[i] : c;
    }
  }
}

}  // namespace

// Shared by StretchDIBits and DrawDibDraw.
int stretch_dib_locked(Dc& dc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc,
                       int wSrc, int hSrc, const void* bits, std::size_t bits_size,
                       const BITMAPINFO* info, std::size_t info_size, UINT usage, DWORD rop,
                       bool force_halftone, PendingPresent& pp) {
  Dib d;
  if (!parse(info, info_size, bits, bits_size, usage, &d)) return 0;
  Target t = resolve(dc);
  if (!t.surface) return 0;
  const int lines = hSrc == std::numeric_limits<int>::min() ? 0 : std::abs(hSrc);
  // A bottom-up DIB measures the source rectangle from its bottom row.
  const std::int64_t sy64 = d.top_down ? std::int64_t(ySrc)
                                       : std::int64_t(d.height) - ySrc - std::int64_t(hSrc);
  if (sy64 < INT32_MIN || sy64 > INT32_MAX) return 0;
  const int sy = int(sy64);
  if (wDst > 0 && hDst > 0 && wDst == wSrc && hDst == hSrc) {  // unscaled: decode in place
    Pixel pattern = 0;
    if (rop_uses_pattern(rop) && !pattern_pixel(dc, t.mono, &pattern)) return lines;
    // Surface position of source pixel (xSrc, sy).
    const std::int64_t dx64 = std::int64_t(xDst) + t.off_x, dy64 = std::int64_t(yDst) + t.off_y;
    RECT r = intersect(rect_at(dx64, dy64, wDst, hDst), t.clip);
    r = intersect(r, rect_at(dx64 - xSrc, dy64 - sy, d.width, d.height));
    if (empty(r)) return lines;
    SrcConv conv = make_conv(false, dc.st.bk, t.mono, dc.st.text, dc.st.bk);
    std::vector<Pixel> row(std::size_t(r.right - r.left));
    for (int y = r.top; y < r.bottom; ++y) {
      decode_row(d, int(y - dy64 + sy), int(r.left - dx64 + xSrc), 1, int(row.size()), row.data());
      rop_rect(*t.surface, RECT{r.left, y, r.right, y + 1}, row.data(), 0, conv, pattern, rop);
    }
    pp.add(t, r);
    return lines;
  }
  RECT part;
  int vw = 0, vh = 0;
  if (!visible_source(dc, xDst, yDst, wDst, hDst, xSrc, sy, wSrc, hSrc, d.width, d.height, &part,
                      &vw, &vh))
    return lines;
  const std::int64_t pw = part.right - part.left, ph = part.bottom - part.top;
  std::int64_t kx = std::max<std::int64_t>(1, pw / (std::int64_t(kMaxSamplesPerAxis) * vw + 1));
  std::int64_t ky = std::max<std::int64_t>(1, ph / (std::int64_t(kMaxSamplesPerAxis) * vh + 1));
  while (((pw + kx - 1) / kx) * ((ph + ky - 1) / ky) > kMaxDecode) {
    kx *= 2;
    ky *= 2;
  }
  Surface tmp(int((pw + kx - 1) / kx), int((ph + ky - 1) / ky));
  for (int a = 0; a < tmp.height; ++a)
    decode_row(d, int(part.top + a * ky), part.left, int(kx), tmp.width, tmp.row(a));
  StretchSource ss;
  ss.view = View{tmp.pixels.data(), tmp.width, tmp.width, tmp.height};
  ss.offset_x = part.left;
  ss.offset_y = part.top;
  ss.step_x = double(kx);
  ss.step_y = double(ky);
  SrcConv conv = make_conv(false, dc.st.bk, t.mono, dc.st.text, dc.st.bk);
  stretch_locked(dc, xDst, yDst, wDst, hDst, ss, xSrc, sy, wSrc, hSrc, conv, rop, force_halftone,
                 pp);
  return lines;
}

// What an unsized DIB claims to need, trusting its header as Windows does.
bool dib_claimed_sizes(const BITMAPINFO* info, std::size_t* info_size, std::size_t* bits_size) {
  if (!info) return false;
  BITMAPINFOHEADER h;
  std::memcpy(static_cast<void*>(&h), info, sizeof h);
  std::size_t table_at = 0;
  std::uint64_t stride = 0, image = 0;
  if (!dib_sizes(h, info_size, &table_at, &stride, &image)) return false;
  if (image > std::numeric_limits<std::size_t>::max() / 2) return false;
  *bits_size = std::size_t(image);
  return true;
}

}  // namespace gfx::detail

using namespace gfx;
using namespace gfx::detail;

int StretchDIBits(HDC hdc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc,
                  int hSrc, const void* bits, std::size_t bits_size, const BITMAPINFO* info,
                  std::size_t info_size, UINT usage, DWORD rop) {
  PendingPresent pp;
  int lines;
  {
    Lock lock(registry().mutex);
    Dc* dc = find_dc(hdc);
    if (!dc) return 0;
    lines = stretch_dib_locked(*dc, xDst, yDst, wDst, hDst, xSrc, ySrc, wSrc, hSrc, bits,
                               bits_size, info, info_size, usage, rop, false, pp);
  }
  pp.run();
  return lines;
}

int StretchDIBits(HDC hdc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc,
                  int hSrc, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  std::size_t info_size = 0, bits_size = 0;
  if (!dib_claimed_sizes(info, &info_size, &bits_size)) return 0;
  return StretchDIBits(hdc, xDst, yDst, wDst, hDst, xSrc, ySrc, wSrc, hSrc, bits, bits_size, info,
                       info_size, usage, rop);
}

BOOL IsNearKeyColour(COLORREF colour, COLORREF key) {
  return near_key(colorref_to_pixel(colour), colorref_to_pixel(key)) ? kTrue : kFalse;
}

COLORREF GetDIBPixel(const BITMAPINFO* info, const void* bits, int x, int y) {
  std::size_t info_size = 0, bits_size = 0;
  if (!dib_claimed_sizes(info, &info_size, &bits_size)) return CLR_INVALID;
  Lock lock(registry().mutex);
  Dib d;
  if (!parse(info, info_size, bits, bits_size, DIB_RGB_COLORS, &d)) return CLR_INVALID;
  if (x < 0 || y < 0 || x >= d.width || y >= d.height) return CLR_INVALID;
  Pixel p = 0;
  decode_row(d, y, x, 1, 1, &p);
  return pixel_to_colorref(p);
}

BOOL DrawDIBKeyed(HDC dst, int x, int y, int width, int height, HDC background, int dibX,
                  int dibY, const BITMAPINFO* info, const void* bits, COLORREF key,
                  BOOL nearKey) {
  std::size_t info_size = 0, bits_size = 0;
  if (!dib_claimed_sizes(info, &info_size, &bits_size)) return kFalse;
  PendingPresent pp;
  {
    Lock lock(registry().mutex);
    Dc* d = find_dc(dst);
    Dc* b = find_dc(background);
    if (!d || !b) return kFalse;
    Dib dib;
    if (!parse(info, info_size, bits, bits_size, DIB_RGB_COLORS, &dib) || dib.bitfields)
      return kFalse;
    const Target td = resolve(*d), tb = resolve(*b, false);
    if (!td.surface || !tb.surface || td.mono || tb.mono || td.surface == tb.surface)
      return kFalse;
    if (width <= 0 || height <= 0) return kTrue;
    const RECT r = intersect(rect_at(std::int64_t(x) + td.off_x, std::int64_t(y) + td.off_y,
                                     width, height),
                             td.clip);
    if (empty(r)) return kTrue;
    // Surface of dst to surface of the background, and to the DIB's (top-down) pixels.
    const std::int64_t bdx = std::int64_t(tb.off_x) - td.off_x, bdy = std::int64_t(tb.off_y) - td.off_y;
    const RECT need{LONG(r.left + bdx), LONG(r.top + bdy), LONG(r.right + bdx), LONG(r.bottom + bdy)};
    const RECT& have = tb.clip;
    if (need.left < have.left || need.top < have.top || need.right > have.right ||
        need.bottom > have.bottom)
      return kFalse;  // the caller composes in steps where the background falls short
    const std::int64_t fdx = -std::int64_t(td.off_x) - dibX, fdy = -std::int64_t(td.off_y) - dibY;
    const Pixel k = colorref_to_pixel(key);
    // The columns of r that the DIB covers.
    const std::int64_t c0 = std::clamp<std::int64_t>(-fdx, r.left, r.right);
    const std::int64_t c1 = std::clamp<std::int64_t>(dib.width - fdx, c0, r.right);
    // The rows of r that the DIB covers.
    const std::int64_t r0 = c0 == c1 ? r.top : std::clamp<std::int64_t>(-fdy, r.top, r.bottom);
    const std::int64_t r1 = c0 == c1 ? r.top : std::clamp<std::int64_t>(dib.height - fdy, r0, r.bottom);
    auto background = [&](std::int64_t row, std::int64_t from, std::int64_t to) {
      if (from < to)
        std::memcpy(td.surface->row(int(row)) + from, tb.surface->row(int(row + bdy)) + bdx + from,
                    std::size_t(to - from) * sizeof(Pixel));
    };
    for (std::int64_t row = r.top; row < r.bottom; ++row) {
      if (row < r0 || row >= r1) {
        background(row, r.left, r.right);
      } else {
        background(row, r.left, c0);
        background(row, c1, r.right);
      }
    }
    if (r0 < r1) {
      std::vector<Pixel> scratch;
      const bool near = nearKey != kFalse;
      const Keyed8 k8 = dib.bpp == 8 ? keyed8(dib, k, near) : Keyed8{};
      keyed_rows(dib, k8, int(r0 + fdy), int(r1 + fdy), int(c0 + fdx), int(c1 - c0),
                 td.surface->row(int(r0)) + c0, td.surface->width,
                 tb.surface->row(int(r0 + bdy)) + bdx + c0, tb.surface->width, k, near, scratch);
    }
    pp.add(td, r);
  }
  pp.run();
  return kTrue;
}

}  // namespace quba
