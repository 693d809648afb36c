// Private to the X11 display driver: pictures put through shared memory (x11_shm.cpp).
#pragma once

#include <X11/Xlib.h>

#include "system/gfx/surface.h"

namespace quba::detail::driver {

// Puts the rectangle (x, y, w, h) of the picture, already clipped to it, at the same place
// of `target` through a shared-memory segment. False when that cannot be done now (no
// extension, a remote display, both segments still being read): send the pixels instead.
bool ShmPut(Display* d, Drawable target, GC gc, Visual* visual, int depth, const gfx::Surface& s,
            int x, int y, int w, int h);
// True (and handled) when the event reports a finished shared-memory put.
bool ShmEvent(const XEvent& ev);

}  // namespace quba::detail::driver
