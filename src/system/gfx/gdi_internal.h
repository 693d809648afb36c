// Inside the graphics layer: the objects behind the handles, the device-context state, and
// the resolved drawing target every drawing call works on. Not for use outside src/system/gfx.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "system/gfx/gdi.h"

namespace quba::gfx::detail {

constexpr Pixel kWhite = 0xFFFFFF;
constexpr BOOL kTrue = 1, kFalse = 0;

// The largest bitmap we create: each side at most 32767, at most 2^26 pixels (256 MB).
constexpr int kMaxSide = 32767;
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;
bool bitmap_size_ok(int w, int h);

enum class ObjKind { Bitmap, Brush, Pen, Region };

struct Object {
  ObjKind kind = ObjKind::Bitmap;
  bool stock = false;
  int selected = 0;  // number of DCs holding it (a bitmap: at most one)
  // Bitmap
  Surface surface;
  bool mono = false;
  // Brush and pen
  bool null = false;  // NULL_BRUSH, PS_NULL
  COLORREF color = 0;
  int style = PS_SOLID;
  int width = 1;
  // Region (one rectangle)
  RECT rect;
};

struct DcState {
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  COLORREF bk = RGB(255, 255, 255);
  COLORREF text = RGB(0, 0, 0);
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  POINT viewport_org;
  POINT window_org;
  POINT pos;
  bool has_clip = false;
  RECT clip;  // device coordinates
};

enum class DcKind { Memory, Window, Surface, Screen };

struct Dc {
  DcKind kind = DcKind::Memory;
  DcState st;
  std::vector<DcState> saved;
  HWND window = 0;                                  // Window
  Surface* wrapped = nullptr;                       // Surface
  std::function<void(const RECT&)> present;         // Surface
};

// The one lock of the graphics layer and its handle tables.
struct Registry {
  std::recursive_mutex mutex;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Object>> objects;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Dc>> dcs;
  std::unordered_map<HWND, WindowSurface*> windows;
  std::uintptr_t next_id = 0x100;
  HGDIOBJ stock[NULL_PEN + 1] = {};
  HGDIOBJ stock_bitmap = nullptr;  // the 1 x 1 monochrome bitmap of fresh memory DCs
  // Pixel buffers of deleted bitmaps, reused by the next bitmaps of about their size: a
  // frame paint creates and frees several bitmaps, and fresh large blocks cost page faults.
  std::vector<PixelBuffer> spare;
};
Registry& registry();  // created on first use, with its stock objects
using Lock = std::lock_guard<std::recursive_mutex>;

Object* find_object(HGDIOBJ h);
Object* find_object(HGDIOBJ h, ObjKind kind);
Dc* find_dc(HDC h);
HGDIOBJ add_object(std::unique_ptr<Object> obj);

// What a DC draws on right now, in surface coordinates.
struct Target {
  Surface* surface = nullptr;
  bool mono = false;
  int off_x = 0, off_y = 0;  // surface position of logical (0, 0)
  RECT clip;                 // surface coordinates; empty when nothing can be drawn
  int origin_x = 0, origin_y = 0;            // surface position of device (0, 0)
  std::function<void(const RECT&)> present;  // window or presenting surface DC
  bool valid() const { return surface && clip.right > clip.left && clip.bottom > clip.top; }
};
Target resolve(Dc& dc, bool apply_clip = true);  // apply_clip false: device bounds only

// A present to run once the lock is released.
struct PendingPresent {
  std::function<void(const RECT&)> fn;
  RECT rect;
  bool any = false;
  // Adds a touched rectangle (surface coordinates) of target t.
  void add(const Target& t, RECT surface_rect);
  void run();
};

// Rectangle helpers.
RECT intersect(const RECT& a, const RECT& b);
// The rectangle (x, y, x + w, y + h) computed without overflow, its edges clamped to a
// range no surface reaches.
RECT rect_at(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);
bool empty(const RECT& r);
RECT unite(const RECT& a, const RECT& b);

// ---- Raster operations ----
// Source conversion on the way into a destination of another format.
struct SrcConv {
  enum Mode { None, ColourToMono, MonoToColour } mode = None;
  Pixel key = 0;   // ColourToMono: the source DC's background colour
  Pixel zero = 0;  // MonoToColour: the destination's text colour (for 0)
  Pixel one = 0;   // MonoToColour: the destination's background colour (for 1)
  Pixel operator()(Pixel s) const {
    switch (mode) {
      case ColourToMono: return (s & kWhite) == key ? kWhite : 0;
      case MonoToColour: return (s & 0x800000) ? one : zero;
      default: return s;
    }
  }
};
SrcConv make_conv(bool src_mono, COLORREF src_bk, bool dst_mono, COLORREF dst_text,
                  COLORREF dst_bk);
bool rop_uses_source(DWORD rop);
bool rop_uses_pattern(DWORD rop);
// The selected brush as a pattern pixel for a destination; false for a null brush.
bool pattern_pixel(Dc& dc, bool dst_mono, Pixel* out);
// Applies rop over rect r (surface coordinates of t.surface, already clipped) with source
// pixel (x, y) of r read from src + (y - r.top) * src_stride + (x - r.left).
void rop_rect(Surface& dst, const RECT& r, const Pixel* src, std::ptrdiff_t src_stride,
              const SrcConv& conv, Pixel pattern, DWORD rop);

// ---- Resampling ----
constexpr int kMaxSamplesPerAxis = 16;  // halftone samples per destination pixel and axis
// A read-only view of pixels.
struct View {
  const Pixel* base = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0, height = 0;
};
// Maps a destination of dw x dh pixels onto the source rectangle starting at (sx, sy) of
// extent (sw, sh) > 0 in view coordinates; mirror_x/mirror_y reverse the destination's
// direction. Covers the destination pixels [i0, i1) x [j0, j1), in bands of rows that share
// the per-axis weights and the rows already averaged. halftone: each destination pixel is
// the area-weighted average of the source pixels its footprint covers (at most 16 samples
// per axis when shrinking further); otherwise the source pixel under its centre.
class Resampler {
 public:
  Resampler(const View& src, double sx, double sy, double sw, double sh, int dw, int dh,
            bool mirror_x, bool mirror_y, int i0, int j0, int i1, int j1, bool halftone);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  // Writes destination rows [b0, b1) (within [j0, j1)) into out (row-major, i1 - i0 wide)
  // and marks in `covered` those whose source centre lies inside the view (the others must
  // be left alone). direct: weigh every source pixel by the product of its two weights in
  // one loop instead of the two separable passes (the same integers, so the same pixels).
  void rows(int b0, int b1, std::vector<Pixel>& out, std::vector<std::uint8_t>& covered,
            bool direct = false);
  // True when every destination pixel of [i0, i1) x [j0, j1) has its source inside the view.
  bool covers_all() const;
  // Only when covers_all: writes rows [b0, b1) straight to out, row b0 first, rows `stride`
  // pixels apart; out must not overlap the source.
  void rows_into(int b0, int b1, Pixel* out, std::ptrdiff_t stride);

 private:
  void run(int b0, int b1, Pixel* out, std::ptrdiff_t stride, std::uint8_t* covered,
           bool direct);
  struct State;
  std::unique_ptr<State> s_;
};

// ---- Colour-keyed 8-bit rows ----
// The colour table of an 8-bit frame drawn with a key: each entry's colour, or kKeyed where
// it has the key colour (a top byte no colour has), so one look-up gives both; and the same
// entries as four planes of bytes (byte b of entry i at plane[b][i]).
constexpr Pixel kKeyed = 0xFF000000u;
struct KeyedTable {
  Pixel colour[256];
  alignas(64) BYTE plane[4][256];
};
// The table for a palette of 256 colours and a key, the entries near the key keyed too when
// `near` (see near_key); kept for the last palette, key and measure asked.
const KeyedTable& keyed_table(const Pixel* palette, Pixel key, bool near = false);
// True when colour c lies within a lossy codec's error of the key (keyed.cpp says which).
bool near_key(Pixel c, Pixel key);
// A band of rows to compose: `width` pixels of `rows` rows of out, each from the row of
// indices and of background pixels at the same place in theirs (strides in elements; the
// index rows may run upwards, as a bottom-up DIB's do).
struct KeyedBand {
  Pixel* out;
  std::ptrdiff_t out_stride;
  const Pixel* bg;
  std::ptrdiff_t bg_stride;
  const BYTE* idx;
  std::ptrdiff_t idx_stride;
  int width, rows;
};
// Each pixel of the band: t's colour of its index, or the background's pixel where that is
// kKeyed. `blank` is an index known to be keyed (-1: none), whose runs may be copied from
// the background without look-ups.
using KeyedRows8 = void (*)(const KeyedBand& band, const KeyedTable& t, int blank);
struct KeyedRows8Variant {
  const char* name;
  KeyedRows8 rows;
};
// Every implementation this CPU runs, the plain loop first and the fastest last.
std::vector<KeyedRows8Variant> keyed_rows8_variants();
// The fastest of them.
void keyed_rows8(const KeyedBand& band, const KeyedTable& t, int blank);

// ---- Colour-keyed 24-bit rows ----
// A band of B, G, R rows (strides in bytes; they may run upwards) keyed over the
// background: each pixel its own colour, or the background's where it is the key (equal
// to it, or near it when `near`).
struct Keyed24Band {
  Pixel* out;
  std::ptrdiff_t out_stride;
  const Pixel* bg;
  std::ptrdiff_t bg_stride;
  const BYTE* src;
  std::ptrdiff_t src_stride;
  int width, rows;
};
using KeyedRows24 = void (*)(const Keyed24Band& band, Pixel key, bool near);
struct KeyedRows24Variant {
  const char* name;
  KeyedRows24 rows;
};
std::vector<KeyedRows24Variant> keyed_rows24_variants();
void keyed_rows24(const Keyed24Band& band, Pixel key, bool near);

// The stretch pipeline shared by StretchBlt and StretchDIBits: the destination rectangle
// (logical x, y, w, h; negative extents mirror) of dc receives the source rectangle
// (sx, sy, sw, sh) of `src` through the DC's stretch mode (or forced halftone), format
// conversion `conv` and rop. `source_offset` is where view (0, 0) lies in source
// coordinates (a decoded part of a larger DIB), `source_step` a subsampling factor of it.
struct StretchSource {
  View view;
  bool mono = false;
  double offset_x = 0, offset_y = 0;
  double step_x = 1, step_y = 1;
};
bool stretch_locked(Dc& dc, int x, int y, int w, int h, const StretchSource& src, int sx,
                    int sy, int sw, int sh, const SrcConv& conv, DWORD rop, bool force_halftone,
                    PendingPresent& pp);

// Visible part of the destination rectangle, for callers that decode only what is needed:
// the source rectangle part that maps onto visible destination pixels, in source
// coordinates (clipped to bounds_w x bounds_h). False when nothing is visible.
// StretchDIBits' core, also for the DIB drawing library (force_halftone); info_size and
// bits_size bound every read. Returns the scan lines drawn, 0 on failure.
int stretch_dib_locked(Dc& dc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc,
                       int wSrc, int hSrc, const void* bits, std::size_t bits_size,
                       const BITMAPINFO* info, std::size_t info_size, UINT usage, DWORD rop,
                       bool force_halftone, PendingPresent& pp);
// The sizes a DIB's header claims for itself (header with table, pixel bytes).
bool dib_claimed_sizes(const BITMAPINFO* info, std::size_t* info_size, std::size_t* bits_size);

bool visible_source(Dc& dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                    int bounds_w, int bounds_h, RECT* src_part, int* vis_w, int* vis_h);

}  // namespace quba::gfx::detail
