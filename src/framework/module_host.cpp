// The executable's interface for the modules it loads (module_host.h). The program links
// it with its symbols exported (src/main), so a module loaded into quba finds them.
#include "framework/module_host.h"

#include "framework/display.h"
#include "framework/window_table.h"

using namespace quba;

extern "C" void* quba_host_display(void) {
  if (!detail::EnsureDisplay()) return nullptr;
  return detail::driver::Connection();
}

extern "C" unsigned long quba_host_native_window(uintptr_t handle) {
  if (!detail::EnsureDisplay()) return 0;
  if (TWinControl* c = detail::ControlOf(detail::ResolveHandle(HWND(handle))))
    return detail::NativeWindowOf(c);
  if (handle < detail::driver::NativeIdBound() && detail::driver::WindowExists(handle)) return handle;
  return 0;
}
