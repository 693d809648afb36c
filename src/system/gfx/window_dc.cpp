// Window device contexts: the framework registers the surface a window shows and how to
// present it; GetDC hands out DCs that draw there and present every change at once.
#include "system/gfx/gdi_internal.h"

namespace quba {
namespace gfx::detail {
HDC new_window_dc(HWND window);
}
using namespace gfx;
using namespace gfx::detail;

void register_window_surface(HWND window, WindowSurface* ws) {
  if (!window) return;
  Lock lock(registry().mutex);
  if (ws)
    registry().windows[window] = ws;
  else
    registry().windows.erase(window);
}

void unregister_window_surface(HWND window) {
  Lock lock(registry().mutex);
  registry().windows.erase(window);
}

namespace {
std::function<void(HWND)>& surface_source() {
  static std::function<void(HWND)> source;
  return source;
}
}  // namespace

void set_window_surface_source(std::function<void(HWND window)> source) {
  Lock lock(registry().mutex);
  surface_source() = std::move(source);
}

HDC GetDC(HWND window) {
  std::function<void(HWND)> source;
  {
    Lock lock(registry().mutex);
    if (!window || registry().windows.count(window)) return new_window_dc(window);
    source = surface_source();
  }
  // The source may talk to the window system: not under the graphics layer's lock.
  if (source) source(window);
  Lock lock(registry().mutex);
  return registry().windows.count(window) ? new_window_dc(window) : nullptr;
}

int ReleaseDC(HWND window, HDC hdc) {
  Lock lock(registry().mutex);
  Dc* dc = find_dc(hdc);
  if (!dc || (dc->kind != DcKind::Window && dc->kind != DcKind::Screen) || dc->window != window)
    return 0;
  return DeleteDC(hdc) ? 1 : 0;
}

}  // namespace quba
