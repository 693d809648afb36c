// Windows of other programs: their state through the display driver, and the surfaces
// that window DCs on them draw into.
#include "framework/foreign_windows.h"

#include <algorithm>
#include <map>
#include <memory>

#include "framework/display.h"
#include "framework/window_table.h"
#include "system/gfx/gdi.h"

namespace quba::detail {

namespace {

struct ForeignSurface {
  gfx::Surface surface;
  WindowSurface window;
};

}  // namespace

// Touched on the GUI thread only, as the display is; kept in the display's state.
struct ForeignSurfaces {
  std::map<HWND, std::unique_ptr<ForeignSurface>> byWindow;
};

namespace {

std::map<HWND, std::unique_ptr<ForeignSurface>>& TheSurfaces() {
  std::shared_ptr<ForeignSurfaces>& kept = Driver().state.foreignSurfaces;
  if (!kept) kept = std::make_shared<ForeignSurfaces>();
  return kept->byWindow;
}

bool IsForeignId(HWND handle) {
  return handle != 0 && handle < kNativeIdBound && ResolveHandle(handle) == 0;
}

void Forget(HWND handle) {
  auto& surfaces = TheSurfaces();
  auto it = surfaces.find(handle);
  if (it == surfaces.end()) return;
  unregister_window_surface(handle);
  Driver().ReleaseWindow(handle);
  surfaces.erase(it);
}

// GetDC's source: a surface of the window's present size, sent to the window rectangle
// by rectangle as it is drawn on.
void AttachSurface(HWND handle) {
  if (TheSurfaces().count(handle) || !IsForeignId(handle) || !EnsureDisplay()) return;
  DisplayDriver::WindowState state;
  if (!Driver().QueryWindow(handle, &state)) return;
  auto f = std::make_unique<ForeignSurface>();
  f->surface = gfx::Surface(state.bounds.right - state.bounds.left, state.bounds.bottom - state.bounds.top);
  ForeignSurface* raw = f.get();
  f->window.surface = &raw->surface;
  f->window.present = [handle, raw](const RECT& r) {
    const int left = std::max(0, int(r.left)), top = std::max(0, int(r.top));
    const int right = std::min(raw->surface.width, int(r.right));
    const int bottom = std::min(raw->surface.height, int(r.bottom));
    if (right > left && bottom > top)
      Driver().PutPicture(handle, raw->surface, left, top, right - left, bottom - top);
  };
  register_window_surface(handle, &f->window);
  TheSurfaces()[handle] = std::move(f);
}

}  // namespace

bool ForeignWindowState(HWND handle, DisplayDriver::WindowState* state) {
  if (!IsForeignId(handle) || !EnsureDisplay()) return false;
  if (Driver().QueryWindow(handle, state)) return true;
  Forget(handle);
  return false;
}

void InstallForeignWindowSurfaces() { set_window_surface_source(AttachSurface); }

}  // namespace quba::detail
