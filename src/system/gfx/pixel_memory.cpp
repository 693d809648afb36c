// Pixel memory (surface.h): cleared pages from the system; a window's large buffers as
// shared-memory segments a window system can read.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "system/gfx/surface.h"

namespace quba::gfx {

namespace {

struct Segments {
  std::mutex mutex;
  std::map<const void*, int> ids;  // the start of each shared buffer -> its segment
  std::function<void(int)> release;
  void* ready = nullptr;  // prepare_shared_pixels's segment, and its size
  std::size_t ready_size = 0;
  bool preparing = false;  // one is being made; taken_meanwhile: a shared buffer came first
  bool taken_meanwhile = false;
};

Segments& S() {
  static Segments* s = new Segments;  // buffers may be freed as the process ends
  return *s;
}

std::size_t PageRounded(std::size_t bytes) { return (bytes + 4095) & ~std::size_t(4095); }

thread_local bool t_share = false;
thread_local bool t_preparing = false;  // the segment being made ahead is this thread's

}  // namespace

void* allocate_pixel_memory(std::size_t bytes) {
  if (bytes < kSharedPixelBytes) {
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  const std::size_t size = PageRounded(bytes);
  if (t_share && !t_preparing) {
    // The first shared buffer after a prepare_shared_pixels call is the one it was made
    // for: it takes the segment when the size matches; otherwise, or when it comes before
    // the segment is ready, the segment is not kept.
    void* unused = nullptr;
    std::size_t unused_size = 0;
    {
      std::lock_guard lock(S().mutex);
      if (S().preparing) S().taken_meanwhile = true;
      if (S().ready && S().ready_size == size) {
        S().ready_size = 0;
        return std::exchange(S().ready, nullptr);
      }
      unused = std::exchange(S().ready, nullptr);
      unused_size = std::exchange(S().ready_size, 0);
    }
    if (unused) free_pixel_memory(unused, unused_size);
  }
  // Private pages fault in faster than shared ones: only a window's buffer is shared.
  const int id = t_share ? shmget(IPC_PRIVATE, size, IPC_CREAT | 0600) : -1;
  if (id >= 0) {
    void* p = shmat(id, nullptr, 0);
    // Removed now: it goes when the last side that attached it lets go, and this
    // system still lets a server attach it meanwhile.
    shmctl(id, IPC_RMID, nullptr);
    if (p != reinterpret_cast<void*>(-1)) {
      std::lock_guard lock(S().mutex);
      S().ids.emplace(p, id);
      return p;
    }
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void free_pixel_memory(void* p, std::size_t bytes) {
  if (!p) return;
  if (bytes < kSharedPixelBytes) {
    std::free(p);
    return;
  }
  int id = -1;
  std::function<void(int)> release;
  {
    std::lock_guard lock(S().mutex);
    if (auto it = S().ids.find(p); it != S().ids.end()) {
      id = it->second;
      S().ids.erase(it);
      release = S().release;
    }
  }
  if (id < 0) {
    munmap(p, PageRounded(bytes));
    return;
  }
  if (release) release(id);
  shmdt(p);
}

void share_pixel_memory(bool share) { t_share = share; }

void prepare_shared_pixels(std::size_t bytes) {
  if (bytes < kSharedPixelBytes) return;
  {
    std::lock_guard lock(S().mutex);
    S().preparing = true;
    S().taken_meanwhile = false;
  }
  const bool was = t_share;
  t_share = t_preparing = true;
  auto* p = static_cast<volatile unsigned char*>(allocate_pixel_memory(bytes));
  t_share = was;
  t_preparing = false;
  // One write a page, each fault on its own: a populate call would hold the address
  // space's lock through the whole buffer while other threads map memory.
  for (std::size_t at = 0; at < bytes; at += 4096) p[at] = 0;
  void* old = nullptr;
  std::size_t old_size = 0;
  {
    std::lock_guard lock(S().mutex);
    S().preparing = false;
    if (S().taken_meanwhile) {
      old = const_cast<unsigned char*>(p);  // the buffer it was for came first
      old_size = PageRounded(bytes);
    } else {
      old = std::exchange(S().ready, const_cast<unsigned char*>(p));
      old_size = std::exchange(S().ready_size, PageRounded(bytes));
    }
  }
  if (old) free_pixel_memory(old, old_size);
}

int shared_pixel_segment(const void* p) {
  std::lock_guard lock(S().mutex);
  auto it = S().ids.find(p);
  return it == S().ids.end() ? -1 : it->second;
}

void set_pixel_segment_release(std::function<void(int segment)> release) {
  std::lock_guard lock(S().mutex);
  S().release = std::move(release);
}

}  // namespace quba::gfx
