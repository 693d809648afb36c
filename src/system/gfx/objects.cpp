// Graphics objects behind the handles: bitmaps, brushes, pens and rectangular regions,
// the stock objects, and the handle table they live in.
#include <algorithm>
#include <cstring>

#include "system/gfx/gdi_internal.h"

namespace quba {
namespace gfx::detail {

// Drawing objects are built as plain Object values, then entered in the registry's table under a
// number taken from next_id; a handle is that number cast to a pointer type, not an address. The
// lookup helpers and add_object take no lock, so the public calls hold the registry's mutex around
// them. Bitmap creation locks twice, once to take a spare buffer and once to enter the finished
// object, with the clearing and copying of pixels in between. DeleteObject feeds that pool with
// the buffers of mid-sized bitmaps.
bool bitmap_size_ok(int w, int h) {
  // Zero and negative sides fail first, so callers may cast to size_t afterwards; the product is
  // formed in 64 bits, where two ints cannot overflow.
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide &&
         std::int64_t(w) * std::int64_t(h) <= kMaxPixels;
}

namespace {

std::unique_ptr<Object> make_brush(bool null, COLORREF c) {
  auto o = std::make_unique<Object>();
  o->kind = ObjKind::Brush;
  o->null = null;
  // Only the low three bytes are colour: 0x02FF8040 is stored as 0xFF8040.
  o->color = c & 0xFFFFFF;
  return o;
}

std::unique_ptr<Object> make_pen(int style, int width, COLORREF c) {
  auto o = std::make_unique<Object>();
  o->kind = ObjKind::Pen;
  o->style = style;
  o->null = style == PS_NULL;
  // A width of zero or less becomes one pixel.
  o->width = std::max(width, 1);
  o->color = c & 0xFFFFFF;
  return o;
}

// Buffers kept for reuse: smaller ones come cheap from the heap, and large ones (mappings
// of their own, surface.h) come fresh and cleared from the system, which is cheaper than
// clearing a kept one, and their pages go back when the bitmap goes.
constexpr std::size_t kSpareMin = 4096;
// The limit is in bytes and buffers are counted in pixels, hence the division.
constexpr std::size_t kSpareMax = kSharedPixelBytes / sizeof(Pixel);
constexpr std::size_t kSpareCount = 8;

// The pixels of a spare bitmap that hold n pixels, taken from the pool (none: empty).
// Called with the registry locked.
PixelBuffer take_spare(Registry& r, std::size_t n) {
  if (n < kSpareMin || n >= kSpareMax) return {};
  for (auto it = r.spare.begin(); it != r.spare.end(); ++it) {
    // First fit, at most twice the need: for n = 10000 a capacity of 10000 to 20000 is taken, so a
    // small bitmap does not tie up a much larger buffer.
    if (it->capacity() >= n && it->capacity() <= 2 * n) {
      PixelBuffer pixels = std::move(*it);
      r.spare.erase(it);
      return pixels;
    }
  }
  return {};
}

// A bitmap of w x h, all 0, in the memory of `pixels` where it is given. Touches nothing
// shared: the pixels of a large bitmap are cleared without the registry's lock, while other
// threads draw.
std::unique_ptr<Object> make_bitmap(int w, int h, bool mono, PixelBuffer pixels = {}) {
  auto o = std::make_unique<Object>();
  o->kind = ObjKind::Bitmap;
  o->mono = mono;
  const std::size_t n = std::size_t(w) * std::size_t(h);
  // Emptiness stands for "no spare": DeleteObject pools only buffers of at least kSpareMin pixels,
  // so a real spare is not mistaken for none.
  if (pixels.empty()) {
    o->surface.pixels.resize(n);  // fresh memory, 0 already: not written
  } else {
    o->surface.pixels = std::move(pixels);
    // Wipes the previous bitmap's pixels; take_spare has checked the capacity, so this does not
    // reallocate.
    o->surface.pixels.assign(n, 0);
  }
  o->surface.width = w;
  o->surface.height = h;
  return o;
}

// Works on the registry passed in, because registry() is still initialising its static when this
// runs and add_object would re-enter it. The stock mark makes DeleteObject leave the object in
// place and gdi_live_objects skip it.
HGDIOBJ add_stock(Registry& r, std::unique_ptr<Object> o) {
  o->stock = true;
  std::uintptr_t id = r.next_id++;
  r.objects.emplace(id, std::move(o));
  return reinterpret_cast<HGDIOBJ>(id);
}

}  // namespace

Registry& registry() {
  static Registry* r = [] {
    auto* reg = new Registry;  // lives for the whole process: DCs may outlive statics
    reg->stock[WHITE_BRUSH] = add_stock(*reg, make_brush(false, RGB(255, 255, 255)));
    reg->stock[LTGRAY_BRUSH] = add_stock(*reg, make_brush(false, RGB(192, 192, 192)));
    reg->stock[GRAY_BRUSH] = add_stock(*reg, make_brush(false, RGB(128, 128, 128)));
    reg->stock[DKGRAY_BRUSH] = add_stock(*reg, make_brush(false, RGB(64, 64, 64)));
    reg->stock[BLACK_BRUSH] = add_stock(*reg, make_brush(false, RGB(0, 0, 0)));
    reg->stock[NULL_BRUSH] = add_stock(*reg, make_brush(true, 0));
    reg->stock[WHITE_PEN] = add_stock(*reg, make_pen(PS_SOLID, 1, RGB(255, 255, 255)));
    reg->stock[BLACK_PEN] = add_stock(*reg, make_pen(PS_SOLID, 1, RGB(0, 0, 0)));
    reg->stock[NULL_PEN] = add_stock(*reg, make_pen(PS_NULL, 1, 0));
    // Kept apart from the stock array, so GetStockObject does not hand it out.
    reg->stock_bitmap = add_stock(*reg, make_bitmap(1, 1, true));
    return reg;
  }();
  return *r;
}

// The table keeps ownership: the pointer holds only while the object stays in the table, so keep
// the mutex for as long as it is used.
Object* find_object(HGDIOBJ h) {
  auto& r = registry();
  auto it = r.objects.find(reinterpret_cast<std::uintptr_t>(h));
  return it == r.objects.end() ? nullptr : it->second.get();
}

// A handle of another kind gives null, just like an unknown one.
Object* find_object(HGDIOBJ h, ObjKind kind) {
  Object* o = find_object(h);
  return o && o->kind == kind ? o : nullptr;
}

Dc* find_dc(HDC h) {
  auto& r = registry();
  auto it = r.dcs.find(reinterpret_cast<std::uintptr_t>(h));
  return it == r.dcs.end() ? nullptr : it->second.get();
}

HGDIOBJ add_object(std::unique_ptr<Object> obj) {
  auto& r = registry();
  std::uintptr_t id = r.next_id++;
  r.objects.emplace(id, std::move(obj));
  return reinterpret_cast<HGDIOBJ>(id);
}

}  // namespace gfx::detail

using namespace gfx;
using namespace gfx::detail;

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  bool mono = false;
  PixelBuffer spare;
  {
    Lock lock(registry().mutex);
    if (hdc) {
      Dc* dc = find_dc(hdc);
      if (!dc) return nullptr;
      if (dc->kind == DcKind::Memory) {
        Object* bmp = find_object(dc->st.bitmap, ObjKind::Bitmap);
        // A memory DC passes on the format of its selected bitmap, and counts as monochrome if
        // that bitmap is not found. Other DCs, and a null one, give a colour bitmap.
        mono = !bmp || bmp->mono;
      }
    }
    // An empty size gives a 1 x 1 monochrome bitmap whatever the DC, but an invalid DC has already
    // failed above.
    if (width == 0 || height == 0) return add_object(make_bitmap(1, 1, true));
    if (!bitmap_size_ok(width, height)) return nullptr;
    spare = take_spare(registry(), std::size_t(width) * std::size_t(height));
  }
  // Runs unlocked; nothing of the DC is needed any more except the mono flag already copied.
  auto o = make_bitmap(width, height, mono, std::move(spare));
  Lock lock(registry().mutex);
  return add_object(std::move(o));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                     const void* bits) {
  if (planes != 1) return nullptr;
  if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  if (width == 0 || height == 0) {
    Lock lock(registry().mutex);
    return add_object(make_bitmap(1, 1, true));
  }
  if (!bitmap_size_ok(width, height)) return nullptr;
  PixelBuffer spare;
  {
    Lock lock(registry().mutex);
    spare = take_spare(registry(), std::size_t(width) * std::size_t(height));
  }
  auto o = make_bitmap(width, height, bitsPerPixel == 1, std::move(spare));
  // Without bits the bitmap stays all 0. The object is not in the table yet, so it can be filled
  // without the lock.
  if (bits) {
    const auto* p = static_cast<const BYTE*>(bits);
    // Source rows are padded to whole 16-bit words: 17 pixels at 1 bit take 4 bytes, 3 pixels at
    // 24 bits take 10 for 9 used.
    std::size_t stride = ((std::size_t(width) * bitsPerPixel + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
      const BYTE* row = p + std::size_t(y) * stride;
      Pixel* out = o->surface.row(y);
      for (int x = 0; x < width; ++x) {
        if (bitsPerPixel == 1) {
          // The leftmost pixel is the highest bit: x = 10 tests 0x20 in row[1]. Monochrome pixels
          // are still stored as full Pixels, either kWhite or 0.
          out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? kWhite : 0;
        } else {
          const BYTE* q = row + std::size_t(x) * (bitsPerPixel / 8);
          // The source bytes run blue, green, red; at 32 bits the fourth is ignored.
          out[x] = make_pixel(q[2], q[1], q[0]);
        }
      }
    }
  }
  Lock lock(registry().mutex);
  return add_object(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Lock lock(registry().mutex);
  return add_object(make_brush(false, color));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_NULL) return nullptr;
  Lock lock(registry().mutex);
  return add_object(make_pen(style, width, color));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto o = std::make_unique<Object>();
  o->kind = ObjKind::Region;
  // Corners may come in any order: (10, 5, 2, 8) becomes left 2, top 5, right 10, bottom 8.
  o->rect = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                 std::max(top, bottom)};
  Lock lock(registry().mutex);
  return add_object(std::move(o));
}

HGDIOBJ GetStockObject(int index) {
  // No lock is needed to read the array: it is filled during the one-time initialisation inside
  // registry().
  auto& r = registry();
  if (index < 0 || index > NULL_PEN) return nullptr;
  return r.stock[index];
}

BOOL DeleteObject(HGDIOBJ obj) {
  auto& r = registry();
  Lock lock(r.mutex);
  Object* o = find_object(obj);
  if (!o) return kFalse;
  // Deleting a stock object reports success but leaves it in the table.
  if (o->stock) return kTrue;
  // An object still selected is refused and stays valid.
  if (o->selected > 0) return kFalse;
  // The same size range that take_spare serves; other buffers are freed with the object.
  if (o->kind == ObjKind::Bitmap && o->surface.pixels.size() >= kSpareMin &&
      o->surface.pixels.size() < kSpareMax) {
    // A full pool drops its oldest buffer, at the front.
    if (r.spare.size() >= kSpareCount) r.spare.erase(r.spare.begin());
    // Must come before the erase below, which destroys the object and whatever pixels it still
    // holds.
    r.spare.push_back(std::move(o->surface.pixels));
  }
  r.objects.erase(reinterpret_cast<std::uintptr_t>(obj));
  return kTrue;
}

int GetObject(HGDIOBJ obj, int size, void* out) {
  Lock lock(registry().mutex);
  Object* o = find_object(obj, ObjKind::Bitmap);
  if (!o) return 0;
  // A null out asks for the size needed; a buffer that is too small gets 0 and is not written.
  if (!out) return int(sizeof(BITMAP));
  if (size < int(sizeof(BITMAP))) return 0;
  BITMAP b;
  b.bmWidth = o->surface.width;
  b.bmHeight = o->surface.height;
  b.bmBitsPixel = o->mono ? 1 : 32;
  // Describes packed rows rather than the stored ones: a width of 17 gives 4 bytes in monochrome
  // and 68 in colour.
  b.bmWidthBytes = o->mono ? ((b.bmWidth + 15) / 16) * 2 : b.bmWidth * 4;
  std::memcpy(out, &b, sizeof b);
  return int(sizeof(BITMAP));
}

DWORD GetObjectType(HGDIOBJ obj) {
  Lock lock(registry().mutex);
  if (Object* o = find_object(obj)) {
    switch (o->kind) {
      case ObjKind::Bitmap: return OBJ_BITMAP;
      case ObjKind::Brush: return OBJ_BRUSH;
      case ObjKind::Pen: return OBJ_PEN;
      case ObjKind::Region: return OBJ_REGION;
    }
  }
  // Reached when the object table has no such handle; DCs live in a table of their own.
  if (Dc* dc = find_dc(reinterpret_cast<HDC>(obj)))
    return dc->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
  return 0;
}

// The pointer outlives the lock taken here and leads into the table's object, so it holds only
// until DeleteObject removes the bitmap.
gfx::Surface* bitmap_surface(HBITMAP bitmap) {
  Lock lock(registry().mutex);
  Object* o = find_object(bitmap, ObjKind::Bitmap);
  return o ? &o->surface : nullptr;
}

bool bitmap_is_monochrome(HBITMAP bitmap) {
  Lock lock(registry().mutex);
  Object* o = find_object(bitmap, ObjKind::Bitmap);
  // False also for an unknown handle, so it does not prove that a colour bitmap exists.
  return o && o->mono;
}

std::size_t gdi_live_objects() {
  auto& r = registry();
  Lock lock(r.mutex);
  // DCs count as well; pooled spare buffers do not.
  std::size_t n = r.dcs.size();
  for (auto& [id, o] : r.objects)
    if (!o->stock) ++n;
  return n;
}

}  // namespace quba
