// The display driver's shared-memory pictures (MIT-SHM): a changed rectangle goes to the X
// server as a copy into a segment both sides map plus one small request, in place of
// sending its pixels through the socket. Used when the server has the extension and runs
// on this machine; otherwise (or while both segments are still being read) the caller
// sends the pixels the ordinary way.
#include "framework/x11/shm.h"
#include "framework/x11/driver.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include <FL/Fl.H>
#include <FL/x.H>

namespace quba::detail {

namespace {

using Segment = ShmState::Segment;

ShmState& S() { return X11().shm; }

int NoteAttachError(Display*, XErrorEvent*) {
  S().attachFailed = true;
  return 0;
}

// A display on this machine: ":N", "unix:N" or a socket path; a host name means the server
// cannot see our memory.
bool LocalDisplay(Display* d) {
  const char* name = DisplayString(d);
  if (!name) return false;
  return name[0] == ':' || name[0] == '/' || std::strncmp(name, "unix:", 5) == 0;
}

void Release(Display* d, Segment& seg) {
  if (!seg.bytes) return;
  XShmDetach(d, &seg.info);
  shmdt(seg.info.shmaddr);
  seg = Segment{};
}

// Gives seg at least `bytes` of shared memory attached on both sides; false when the
// server refuses it (the segments are then given up for good).
bool Reserve(Display* d, Segment& seg, std::size_t bytes) {
  if (seg.bytes >= bytes) return true;
  Release(d, seg);
  const std::size_t size = (bytes + 0xFFFF) & ~std::size_t(0xFFFF);
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  seg.info.shmid = id;
  seg.info.shmaddr = static_cast<char*>(addr);
  seg.info.readOnly = True;
  XSync(d, False);
  S().attachFailed = false;
  auto previous = XSetErrorHandler(NoteAttachError);
  const Bool sent = XShmAttach(d, &seg.info);
  XSync(d, False);
  XSetErrorHandler(previous);
  // Marked for removal now: the segment goes once both sides have let go of it.
  shmctl(id, IPC_RMID, nullptr);
  if (!sent || S().attachFailed) {
    shmdt(addr);
    seg = Segment{};
    return false;
  }
  seg.bytes = size;
  return true;
}

bool Usable(Display* d) {
  ShmState& s = S();
  if (!s.tried) {
    s.tried = true;
    s.usable = LocalDisplay(d) && XShmQueryExtension(d);
    if (s.usable) s.completion = XShmGetEventBase(d) + ShmCompletion;
  }
  return s.usable;
}

void NoteCompleted(const XEvent& ev) {
  const auto& done = reinterpret_cast<const XShmCompletionEvent&>(ev);
  for (Segment& seg : S().segments)
    if (seg.bytes && seg.info.shmseg == done.shmseg) seg.busy = false;
}

Segment* FreeSegment(Display* d) {
  ShmState& s = S();
  for (Segment& seg : s.segments)
    if (!seg.busy) return &seg;
  // Both are in flight: take the completions that have arrived, without waiting.
  XEventsQueued(d, QueuedAfterReading);
  XEvent ev;
  while (XCheckTypedEvent(d, s.completion, &ev)) NoteCompleted(ev);
  for (Segment& seg : s.segments)
    if (!seg.busy) return &seg;
  return nullptr;
}

}  // namespace

bool ShmPut(Display* d, Drawable target, GC gc, Visual* visual, int depth, const gfx::Surface& s,
            int x, int y, int w, int h) {
  if (!d || w <= 0 || h <= 0 || !Usable(d)) return false;
  Segment* seg = FreeSegment(d);
  if (!seg) return false;
  const std::size_t row = std::size_t(w) * sizeof(gfx::Pixel);
  const std::size_t bytes = row * std::size_t(h);
  // A segment is made or grown for a size only when a put of that size comes again. Fresh
  // shared memory costs the kernel a cleared page per 4 KB on each side before the server
  // reads it, so a picture put once (a window's first full paint) goes to the server
  // sooner through the socket; what is put again (frames, repaints) gains from sharing.
  if (seg->bytes < bytes && bytes > S().largest_asked) {
    S().largest_asked = bytes;
    return false;
  }
  if (!Reserve(d, *seg, bytes)) {
    S().usable = false;
    for (Segment& other : S().segments)
      if (!other.busy) Release(d, other);
    return false;
  }
  XImage* img = XShmCreateImage(d, visual, unsigned(depth), ZPixmap, seg->info.shmaddr, &seg->info,
                                unsigned(w), unsigned(h));
  if (!img) return false;
  if (img->bytes_per_line != int(row)) {
    XDestroyImage(img);
    return false;
  }
  char* out = seg->info.shmaddr;
  for (int r = 0; r < h; ++r) std::memcpy(out + std::size_t(r) * row, s.row(y + r) + x, row);
  XShmPutImage(d, target, gc, img, 0, 0, x, y, unsigned(w), unsigned(h), True);
  XDestroyImage(img);  // the header only: the pixels are the segment's
  seg->busy = true;
  return true;
}

bool ShmEvent(const XEvent& ev) {
  ShmState& s = S();
  if (!s.usable || ev.type != s.completion) return false;
  NoteCompleted(ev);
  return true;
}

}  // namespace quba::detail
