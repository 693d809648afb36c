// Private to the framework: windows of other programs, named by their native id (a
// preview box of a settings program, given on the command line). The window manager's
// calls (winuser.h) ask here for whether such a window exists and shows and where it is;
// GetDC on one draws into a picture of the window's size that each drawing call sends to
// the window at once.
#pragma once

#include "framework/display_driver.h"
#include "system/base/wintypes.h"

namespace quba::detail {

// The state of the window named by `handle` when it is another program's window (or one
// of ours known only by its native id) and exists; false otherwise, also without a
// display. A window found gone loses its surface: DCs still held on it draw nowhere.
bool ForeignWindowState(HWND handle, DisplayDriver::WindowState* state);
// Lets GetDC reach such windows (called once the display is open).
void InstallForeignWindowSurfaces();

}  // namespace quba::detail
