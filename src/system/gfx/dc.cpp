// Device contexts: creation, the objects selected into them, their attributes, origins,
// clip and saved states, and what a DC resolves to when something is drawn on it.
#include <algorithm>

#include "system/gfx/gdi_internal.h"

namespace quba {
namespace gfx::detail {

// Keeps the state behind each HDC and turns it into the surface, offset and clip that drawing code
// needs. DCs live in a registry under numeric ids, and the public functions here that look one up
// hold the registry mutex while doing so. Drawing goes through resolve, which asks device_place
// where the DC's pixels are and then adds the origins and clip. Changed areas collect in a
// PendingPresent under the lock, and its run comes after the lock is released. Clips are stored in
// device coordinates, so later origin changes do not move them.
RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Disjoint inputs collapse to zero size instead of a negative one: 0..10 against 20..30 gives
  // left 20 and right 10, and right is then raised to 20.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

RECT rect_at(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  // Edges are summed in 64 bits and then saturated at plus or minus 2^30, so a huge position
  // cannot wrap round: x and w of 2,000,000,000 both end at 1,073,741,824, an empty rectangle.
  auto c = [](std::int64_t v) { return LONG(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30)); };
  return RECT{c(x), c(y), c(x + w), c(y + h)};
}

bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT unite(const RECT& a, const RECT& b) {
  // An empty side is ignored, otherwise a zero rectangle would stretch the union to the origin.
  if (empty(a)) return b;
  if (empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

namespace {

// Where device (0, 0) lies on the surface and the device's own bounds there.
bool device_place(Dc& dc, Surface** surface, bool* mono, int* ox, int* oy, RECT* bounds,
                  std::function<void(const RECT&)>* present) {
  *ox = *oy = 0;
  switch (dc.kind) {
    // Leaves present unset, so drawing on a memory DC never queues a present.
    case DcKind::Memory: {
      Object* bmp = find_object(dc.st.bitmap, ObjKind::Bitmap);
      if (!bmp) return false;
      *surface = &bmp->surface;
      *mono = bmp->mono;
      *bounds = RECT{0, 0, bmp->surface.width, bmp->surface.height};
      return true;
    }
    case DcKind::Window: {
      auto& wins = registry().windows;
      auto it = wins.find(dc.window);
      if (it == wins.end() || !it->second || !it->second->surface) return false;
      WindowSurface& ws = *it->second;
      *surface = ws.surface;
      *mono = false;
      *ox = ws.origin_x;
      *oy = ws.origin_y;
      // A negative size means up to the surface's edge: a surface 800 wide with origin_x 100 gives
      // 700.
      int w = ws.width < 0 ? ws.surface->width - ws.origin_x : ws.width;
      int h = ws.height < 0 ? ws.surface->height - ws.origin_y : ws.height;
      *bounds = intersect(RECT{ws.origin_x, ws.origin_y, ws.origin_x + w, ws.origin_y + h},
                          RECT{0, 0, ws.surface->width, ws.surface->height});
      if (present) *present = ws.present;
      return true;
    }
    case DcKind::Surface:
      if (!dc.wrapped) return false;
      *surface = dc.wrapped;
      *mono = false;
      *bounds = RECT{0, 0, dc.wrapped->width, dc.wrapped->height};
      if (present) *present = dc.present;
      return true;
    case DcKind::Screen:
      return false;
  }
  return false;
}

// The device-coordinate bounds of a DC (0, 0, width, height), empty when it has none.
RECT device_bounds(Dc& dc) {
  Surface* s = nullptr;
  bool mono = false;
  int ox, oy;
  RECT b{};
  if (!device_place(dc, &s, &mono, &ox, &oy, &b, nullptr)) return RECT{};
  // Surface bounds are shifted back to device coordinates. A window with origin_x -20 is cut at
  // surface column 0, so its left becomes 20.
  return RECT{b.left - ox, b.top - oy, b.right - ox, b.bottom - oy};
}

void deselect(HGDIOBJ h) {
  // add_dc installs stock objects without counting them, so the floor at zero keeps their first
  // replacement from driving the count negative.
  if (Object* o = find_object(h)) o->selected = std::max(0, o->selected - 1);
}

// Selects a bitmap, brush or pen into dc; returns the previous one or nullptr.
HGDIOBJ select_locked(Dc& dc, HGDIOBJ h) {
  Object* o = find_object(h);
  if (!o) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case ObjKind::Bitmap:
      if (dc.kind != DcKind::Memory) return nullptr;
      // Must come before the held test: this DC's own selection already counts, so reselecting the
      // same bitmap would otherwise fail.
      if (h == dc.st.bitmap) return h;
      if (!o->stock && o->selected > 0) return nullptr;  // held by another DC
      slot = &dc.st.bitmap;
      break;
    case ObjKind::Brush: slot = &dc.st.brush; break;
    case ObjKind::Pen: slot = &dc.st.pen; break;
    // SelectObject handles regions before it gets here, because they set the clip and occupy no
    // slot.
    case ObjKind::Region: return nullptr;
  }
  HGDIOBJ old = *slot;
  if (old == h) return old;
  deselect(old);
  ++o->selected;
  *slot = h;
  return old;
}

// Takes no lock, so the caller must hold the registry mutex. The handle is a running id and not a
// pointer to the Dc.
HDC add_dc(std::unique_ptr<Dc> dc) {
  auto& r = registry();
  dc->st.brush = r.stock[WHITE_BRUSH];
  dc->st.pen = r.stock[BLACK_PEN];
  if (dc->kind == DcKind::Memory) dc->st.bitmap = r.stock_bitmap;
  std::uintptr_t id = r.next_id++;
  r.dcs.emplace(id, std::move(dc));
  return reinterpret_cast<HDC>(id);
}

// Logical to device: with window_org.x 10 and viewport_org.x 50, x = 15 becomes 55.
POINT to_device(const DcState& st, int x, int y) {
  return POINT{x - st.window_org.x + st.viewport_org.x, y - st.window_org.y + st.viewport_org.y};
}

}  // namespace

Target resolve(Dc& dc, bool apply_clip) {
  Target t;
  Surface* s = nullptr;
  bool mono = false;
  int ox = 0, oy = 0;
  RECT bounds{};
  // On failure the target goes back without a surface, which callers must test before drawing.
  if (!device_place(dc, &s, &mono, &ox, &oy, &bounds, &t.present)) return t;
  t.surface = s;
  t.mono = mono;
  t.origin_x = ox;
  t.origin_y = oy;
  // One offset takes logical straight to surface coordinates: origin 100, viewport 5 and window 20
  // give 85, so logical x 30 lands on column 115.
  t.off_x = ox + dc.st.viewport_org.x - dc.st.window_org.x;
  t.off_y = oy + dc.st.viewport_org.y - dc.st.window_org.y;
  t.clip = bounds;
  if (apply_clip && dc.st.has_clip)
    t.clip = intersect(t.clip, RECT{dc.st.clip.left + ox, dc.st.clip.top + oy,
                                    dc.st.clip.right + ox, dc.st.clip.bottom + oy});
  return t;
}

// Takes r in surface coordinates and stores it in device coordinates, which is what the callback
// receives. Only the first target's callback is kept, so all adds to one object should be for the
// same DC.
void PendingPresent::add(const Target& t, RECT r) {
  if (!t.present) return;
  r = intersect(r, t.clip);
  if (empty(r)) return;
  r.left -= t.origin_x;
  r.right -= t.origin_x;
  r.top -= t.origin_y;
  r.bottom -= t.origin_y;
  if (!any) fn = t.present;
  rect = any ? unite(rect, r) : r;
  any = true;
}

// Call it once the registry lock is released, so the callback does not run under the mutex.
// Clearing the flag makes a second run do nothing.
void PendingPresent::run() {
  if (any && fn) fn(rect);
  any = false;
}

// Unlike CreateCompatibleDC it does not lock, so the caller must. A null window gives a screen DC,
// which has no surface to draw on.
HDC new_window_dc(HWND window) {
  auto dc = std::make_unique<Dc>();
  dc->kind = window ? DcKind::Window : DcKind::Screen;
  dc->window = window;
  return add_dc(std::move(dc));
}

}  // namespace gfx::detail

using namespace gfx;
using namespace gfx::detail;

HDC CreateCompatibleDC(HDC hdc) {
  Lock lock(registry().mutex);
  // The given DC is only checked for existence; nothing is copied from it.
  if (hdc && !find_dc(hdc)) return nullptr;
  auto dc = std::make_unique<Dc>();
  dc->kind = DcKind::Memory;
  return add_dc(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
  auto& r = registry();
  Lock lock(r.mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return kFalse;
  // Only the current selections are released, since saved states hold handles without counting
  // them.
  deselect(dc->st.bitmap);
  deselect(dc->st.brush);
  deselect(dc->st.pen);
  r.dcs.erase(reinterpret_cast<std::uintptr_t>(hdc));
  return kTrue;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return nullptr;
  if (Object* o = find_object(obj, ObjKind::Region)) {
    // The rectangle is copied, so the region is not held by the DC and its selection count stays
    // as it was.
    RECT r = o->rect;  // region coordinates are device coordinates
    dc->st.has_clip = true;
    dc->st.clip = intersect(r, device_bounds(*dc));
    // The result is a region code cast to a handle, not an object that can be selected back.
    return reinterpret_cast<HGDIOBJ>(
        std::uintptr_t(empty(dc->st.clip) ? NULLREGION : SIMPLEREGION));
  }
  return select_locked(*dc, obj);
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BITMAP: return dc->st.bitmap;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_PEN: return dc->st.pen;
    default: return nullptr;
  }
}

int GetDeviceCaps(HDC hdc, int index) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return 0;
  Target t = resolve(*dc);
  RECT b = device_bounds(*dc);
  switch (index) {
    case BITSPIXEL: return t.surface && t.mono ? 1 : 32;
    case PLANES: return 1;
    case HORZRES: return b.right - b.left;
    case VERTRES: return b.bottom - b.top;
    default: return 0;
  }
}

namespace {
// A DC attribute's setter (returns the old value) and getter; `fail` for an unknown DC.
template <class T>
T set_attr(HDC hdc, T DcState::*field, T value, T fail) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return fail;
  T old = dc->st.*field;
  dc->st.*field = value;
  return old;
}
template <class T>
T get_attr(HDC hdc, T DcState::*field, T fail) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  return dc ? dc->st.*field : fail;
}
}  // namespace

COLORREF SetBkColor(HDC hdc, COLORREF c) { return set_attr(hdc, &DcState::bk, c, CLR_INVALID); }
COLORREF GetBkColor(HDC hdc) { return get_attr(hdc, &DcState::bk, CLR_INVALID); }
COLORREF SetTextColor(HDC hdc, COLORREF c) { return set_attr(hdc, &DcState::text, c, CLR_INVALID); }
COLORREF GetTextColor(HDC hdc) { return get_attr(hdc, &DcState::text, CLR_INVALID); }

int SetBkMode(HDC hdc, int mode) {
  // An invalid mode leaves the attribute alone and returns 0, the same as for an unknown DC.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return set_attr(hdc, &DcState::bk_mode, mode, 0);
}
int GetBkMode(HDC hdc) { return get_attr(hdc, &DcState::bk_mode, 0); }

int SetStretchBltMode(HDC hdc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return set_attr(hdc, &DcState::stretch_mode, mode, 0);
}
int GetStretchBltMode(HDC hdc) { return get_attr(hdc, &DcState::stretch_mode, 0); }

namespace {
BOOL set_point(HDC hdc, POINT DcState::*field, int x, int y, bool relative, POINT* old) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return kFalse;
  POINT& p = dc->st.*field;
  // Read before the update, as p refers to the live field.
  if (old) *old = p;
  p = relative ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return kTrue;
}
BOOL get_point(HDC hdc, POINT DcState::*field, POINT* out) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc || !out) return kFalse;
  *out = dc->st.*field;
  return kTrue;
}
}  // namespace

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
  return set_point(hdc, &DcState::viewport_org, x, y, false, old);
}
BOOL GetViewportOrgEx(HDC hdc, POINT* out) { return get_point(hdc, &DcState::viewport_org, out); }
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  return set_point(hdc, &DcState::viewport_org, dx, dy, true, old);
}
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) {
  return set_point(hdc, &DcState::window_org, x, y, false, old);
}
BOOL GetWindowOrgEx(HDC hdc, POINT* out) { return get_point(hdc, &DcState::window_org, out); }

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return ERROR;
  POINT a = to_device(dc->st, left, top), b = to_device(dc->st, right, bottom);
  // Corners may come in any order; sorting them keeps a reversed rectangle from counting as empty.
  RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  // Without a clip the device bounds are the start, so repeated calls can only narrow the area.
  RECT base = dc->st.has_clip ? dc->st.clip : device_bounds(*dc);
  dc->st.clip = intersect(base, r);
  dc->st.has_clip = true;
  return empty(dc->st.clip) ? NULLREGION : SIMPLEREGION;
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return ERROR;
  // A null region removes the clip, and drawing is again limited by the device bounds alone.
  if (!rgn) {
    dc->st.has_clip = false;
    return SIMPLEREGION;
  }
  Object* o = find_object(rgn, ObjKind::Region);
  if (!o) return ERROR;
  dc->st.has_clip = true;
  dc->st.clip = intersect(o->rect, device_bounds(*dc));
  return empty(dc->st.clip) ? NULLREGION : SIMPLEREGION;
}

int GetClipBox(HDC hdc, RECT* out) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc || !out) return ERROR;
  RECT r = device_bounds(*dc);
  if (dc->st.has_clip) r = intersect(r, dc->st.clip);
  // Reverses to_device: with viewport 50 and window 10, device 0..200 is reported as logical
  // -40..160.
  int dx = dc->st.window_org.x - dc->st.viewport_org.x;
  int dy = dc->st.window_org.y - dc->st.viewport_org.y;
  *out = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  return empty(r) ? NULLREGION : SIMPLEREGION;
}

int SaveDC(HDC hdc) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  // The new depth doubles as the level RestoreDC accepts, starting at 1.
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return kFalse;
  int n = int(dc->saved.size());
  // Negative levels count back from the latest save: with three saved, -1 is level 3 and -3 is
  // level 1. Zero stays 0 and is rejected below.
  int target = level < 0 ? n + 1 + level : level;
  if (target < 1 || target > n) return kFalse;
  // Copied first, because the resize drops this level together with those above it.
  DcState s = dc->saved[std::size_t(target - 1)];
  dc->saved.resize(std::size_t(target - 1));
  // Objects deleted since the save cannot come back; the current ones then stay.
  for (HGDIOBJ h : {s.bitmap, s.brush, s.pen})
    if (h) select_locked(*dc, h);
  // Takes over what is really selected now, so that handles and selection counts agree when the
  // whole state is overwritten.
  s.bitmap = dc->st.bitmap;
  s.brush = dc->st.brush;
  s.pen = dc->st.pen;
  dc->st = s;
  return kTrue;
}

BOOL GdiFlush() { return kTrue; }

HDC create_surface_dc(gfx::Surface* surface, std::function<void(const RECT&)> present) {
  if (!surface) return nullptr;
  Lock lock(registry().mutex);
  auto dc = std::make_unique<Dc>();
  dc->kind = DcKind::Surface;
  // Held as a plain pointer, so the surface must outlive its use through this DC.
  dc->wrapped = surface;
  dc->present = std::move(present);
  return add_dc(std::move(dc));
}

gfx::Surface* dc_surface(HDC hdc) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  return dc ? resolve(*dc).surface : nullptr;
}

POINT dc_surface_offset(HDC hdc) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc) return POINT{};
  Target t = resolve(*dc);
  return POINT{t.off_x, t.off_y};
}

RECT dc_surface_clip(HDC hdc) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  return dc ? resolve(*dc).clip : RECT{};
}

// For code that wrote pixels directly to the surface: the logical rectangle is clipped and then
// presented.
void dc_touched(HDC hdc, const RECT& logical) {
  PendingPresent pp;
  {
    Lock lock(registry().mutex);
    Dc* dc = find_dc(hdc);
    if (!dc) return;
    Target t = resolve(*dc);
    pp.add(t, RECT{logical.left + t.off_x, logical.top + t.off_y, logical.right + t.off_x,
                   logical.bottom + t.off_y});
  }
  pp.run();
}

}  // namespace quba
