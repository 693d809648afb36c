// Private to the X11 display driver: pictures put through shared memory (shm.cpp).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <map>
#include <mutex>

#include "system/gfx/surface.h"

namespace quba::detail {

// What the driver keeps for its shared-memory puts (X11Driver::shm).
struct ShmState {
  // A segment the server reads from until it reports the put complete.
  struct Segment {
    XShmSegmentInfo info{};
    std::size_t bytes = 0;
    bool busy = false;
  };
  bool tried = false;
  bool usable = false;
  int completion = 0;  // the event type of a finished put
  Segment segments[2];
  std::size_t largest_asked = 0;  // the largest put asked for so far, in bytes
  bool attachFailed = false;
  // Surfaces' own segments seen in puts, by id (shmseg 0: not given to the server, or
  // refused by it); the graphics layer may free a buffer on any thread, so they have a
  // lock.
  struct SurfaceSegment {
    XShmSegmentInfo info{};
    bool given = false;  // XShmAttach was tried
  };
  std::mutex surfaces_mutex;
  std::map<int, SurfaceSegment> surfaces;
  Display* surfaces_display = nullptr;
};

// Puts the rectangle (x, y, w, h) of the picture, already clipped to it, at the same place
// of `target` through a shared-memory segment. False when that cannot be done now (no
// extension, a remote display, both segments still being read): send the pixels instead.
bool ShmPut(Display* d, Drawable target, GC gc, Visual* visual, int depth, const gfx::Surface& s,
            int x, int y, int w, int h);
// True (and handled) when the event reports a finished shared-memory put.
bool ShmEvent(const XEvent& ev);

}  // namespace quba::detail
