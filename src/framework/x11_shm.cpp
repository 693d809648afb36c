// The display driver's shared-memory pictures (MIT-SHM): a changed rectangle goes to the X
// server as one small request naming memory both sides map, in place of sending its
// pixels through the socket. A window's large surface is a shared segment itself
// (gfx::Surface::Shared): the server is given that segment once and
// reads the rectangle straight from it. A small surface's rectangle is copied into one of
// two segments of our own. Used when the server has the extension and runs on this
// machine; otherwise (or while both segments are still being read) the caller sends the
// pixels the ordinary way.
#include "framework/x11_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <map>
#include <mutex>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/extensions/XShm.h>

namespace quba::detail::driver {

namespace {

// A segment the server reads from until it reports the put complete.
struct Segment {
  XShmSegmentInfo info{};
  std::size_t bytes = 0;
  bool busy = false;
};

struct State {
  bool tried = false;
  bool usable = false;
  int completion = 0;  // the event type of a finished put
  Segment segments[2];
  std::size_t largest_asked = 0;  // the largest put asked for so far, in bytes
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

State& S() {
  static State s;
  return s;
}

bool gAttachFailed = false;
int NoteAttachError(Display*, XErrorEvent*) {
  gAttachFailed = true;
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
  gAttachFailed = false;
  auto previous = XSetErrorHandler(NoteAttachError);
  const Bool sent = XShmAttach(d, &seg.info);
  XSync(d, False);
  XSetErrorHandler(previous);
  // Marked for removal now: the segment goes once both sides have let go of it.
  shmctl(id, IPC_RMID, nullptr);
  if (!sent || gAttachFailed) {
    shmdt(addr);
    seg = Segment{};
    return false;
  }
  seg.bytes = size;
  return true;
}

// A surface's segment going: the server lets go of it too (after the puts sent before).
void ReleaseSurfaceSegment(int id) {
  State& s = S();
  std::lock_guard lock(s.surfaces_mutex);
  auto it = s.surfaces.find(id);
  if (it == s.surfaces.end()) return;
  if (it->second.info.shmseg) {
    XShmDetach(s.surfaces_display, &it->second.info);
    XFlush(s.surfaces_display);
  }
  s.surfaces.erase(it);
}

bool Usable(Display* d) {
  State& s = S();
  if (!s.tried) {
    s.tried = true;
    s.usable = LocalDisplay(d) && XShmQueryExtension(d);
    if (s.usable) {
      s.completion = XShmGetEventBase(d) + ShmCompletion;
      gfx::set_pixel_segment_release(ReleaseSurfaceSegment);
    }
  }
  return s.usable;
}

// What a surface's put goes through.
enum class SurfacePut {
  kCopy,     // its pixels are no segment: copied into one of ours
  kSocket,   // its segment's first put, or one the server refused: through the socket
  kSegment,  // its own segment, which the server has
};

// For a surface's own segment: the first put of it goes through the socket (the server
// would otherwise fault in each of its pages before reading them, on the way to the first
// picture); at the second it is given to the server, which then reads it in place.
SurfacePut SurfacePutFor(Display* d, const gfx::Surface& surface, const XShmSegmentInfo** own) {
  const int id = gfx::shared_pixel_segment(surface.pixels.data());
  if (id < 0) return SurfacePut::kCopy;
  State& s = S();
  std::lock_guard lock(s.surfaces_mutex);
  auto [it, first] = s.surfaces.try_emplace(id);
  if (first) return SurfacePut::kSocket;
  XShmSegmentInfo& info = it->second.info;
  if (!it->second.given) {
    it->second.given = true;
    info.shmid = id;
    info.shmaddr = reinterpret_cast<char*>(const_cast<gfx::Pixel*>(surface.pixels.data()));
    info.readOnly = True;
    XSync(d, False);
    gAttachFailed = false;
    auto previous = XSetErrorHandler(NoteAttachError);
    const Bool sent = XShmAttach(d, &info);
    XSync(d, False);
    XSetErrorHandler(previous);
    if (!sent || gAttachFailed) info.shmseg = 0;
    s.surfaces_display = d;
  }
  if (!info.shmseg) return SurfacePut::kSocket;
  *own = &info;
  return SurfacePut::kSegment;
}

void NoteCompleted(const XEvent& ev) {
  const auto& done = reinterpret_cast<const XShmCompletionEvent&>(ev);
  for (Segment& seg : S().segments)
    if (seg.bytes && seg.info.shmseg == done.shmseg) seg.busy = false;
}

Segment* FreeSegment(Display* d) {
  State& s = S();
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
  const XShmSegmentInfo* own = nullptr;
  const SurfacePut way = SurfacePutFor(d, s, &own);
  if (way == SurfacePut::kSocket) return false;
  if (way == SurfacePut::kSegment) {
    XImage* img =
        XShmCreateImage(d, visual, unsigned(depth), ZPixmap, own->shmaddr,
                        const_cast<XShmSegmentInfo*>(own), unsigned(s.width), unsigned(s.height));
    if (img && img->bytes_per_line == s.width * int(sizeof(gfx::Pixel))) {
      // The server has read the rectangle when this returns, as if it had been given a
      // copy: what is drawn on the surface afterwards reaches the screen only when that is
      // put in its turn (a window's paint draws in steps and puts only what changed).
      XShmPutImage(d, target, gc, img, x, y, x, y, unsigned(w), unsigned(h), False);
      XDestroyImage(img);  // the header only
      XSync(d, False);
      return true;
    }
    if (img) XDestroyImage(img);
    return false;
  }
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
  State& s = S();
  if (!s.usable || ev.type != s.completion) return false;
  NoteCompleted(ev);
  return true;
}

}  // namespace quba::detail::driver
