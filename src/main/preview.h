// The preview mode: the built-in picture drawn into a window of another program.
#pragma once

#include "system/base/wintypes.h"

namespace quba {

// Waits until the window shows, then draws the BITMAP resource "quba" (160 x 120) unscaled
// into its top-left corner about every 10 ms for as long as it stays viewable. Returns
// when it is hidden or destroyed, or at once when no window has that handle.
void RunPreview(HWND window);

}  // namespace quba
