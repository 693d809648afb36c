// A cover surface: a layer-shell overlay (or a lock surface) over one output whole, drawn
// into wl_shm buffers. Each buffer remembers the part of the picture that changed since it
// was last drawn, so a commit draws only the new damage and what that buffer missed; a
// commit waits for the compositor's frame callback of the one before it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <wayland-client.h>

#include "framework/wayland/client.h"
#include "wayland/ext-session-lock-v1-client.h"
#include "wayland/wlr-layer-shell-unstable-v1-client.h"

namespace quba::wayland {

struct Cover::Buffer {
  wl_buffer* buffer = nullptr;
  gfx::Pixel* pixels = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0;
  bool busy = false;    // the compositor reads it
  bool retire = false;  // of an old size: destroyed once released
  Rect stale{};         // changed in the picture since this buffer was last drawn
  Cover* owner = nullptr;
  ~Buffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pixels) munmap(pixels, bytes);
  }
};

namespace {

void BufferRelease(void* data, wl_buffer*) {
  auto* b = static_cast<Cover::Buffer*>(data);
  b->busy = false;
  if (!b->owner->frame) b->owner->Commit();  // damage that waited for a free buffer
}
const wl_buffer_listener kBuffer{BufferRelease};

void LayerConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
  static_cast<Cover*>(data)->Configure(serial, int(w), int(h));
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Cover*>(data)->Closed(); }
const zwlr_layer_surface_v1_listener kLayer{LayerConfigure, LayerClosed};

void LockConfigure(void* data, ext_session_lock_surface_v1*, uint32_t serial, uint32_t w,
                   uint32_t h) {
  static_cast<Cover*>(data)->Configure(serial, int(w), int(h));
}
const ext_session_lock_surface_v1_listener kLockSurface{LockConfigure};

void FrameCallback(void* data, wl_callback* cb, uint32_t) {
  wl_callback_destroy(cb);
  static_cast<Cover*>(data)->FrameDone();
}
const wl_callback_listener kFrame{FrameCallback};

}  // namespace

Cover::Cover(Client* c, Output* o) : client_(c), output_(o) {
  scale_ = std::max(o->scale, 1);
  auto* s = wl_compositor_create_surface(static_cast<wl_compositor*>(c->compositor));
  surface = s;
  wl_surface_set_buffer_scale(s, scale_);
  if (c->lock) {
    lockSurface = true;
    auto* ls = ext_session_lock_v1_get_lock_surface(static_cast<ext_session_lock_v1*>(c->lock), s,
                                                    static_cast<wl_output*>(o->proxy));
    role = ls;
    ext_session_lock_surface_v1_add_listener(ls, &kLockSurface, this);
    return;  // a lock surface is configured without a first commit
  }
  auto* shell = static_cast<zwlr_layer_shell_v1*>(c->LayerShell());
  auto* ls = zwlr_layer_shell_v1_get_layer_surface(shell, s, static_cast<wl_output*>(o->proxy),
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quba");
  role = ls;
  zwlr_layer_surface_v1_add_listener(ls, &kLayer, this);
  zwlr_layer_surface_v1_set_size(ls, 0, 0);
  zwlr_layer_surface_v1_set_anchor(
      ls, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // Over the panels' reserved zones too, and holding the keyboard against every window.
  zwlr_layer_surface_v1_set_exclusive_zone(ls, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      ls, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  wl_surface_commit(s);
}

Cover::~Cover() {
  if (frame) wl_callback_destroy(static_cast<wl_callback*>(frame));
  if (role) {
    if (lockSurface)
      ext_session_lock_surface_v1_destroy(static_cast<ext_session_lock_surface_v1*>(role));
    else
      zwlr_layer_surface_v1_destroy(static_cast<zwlr_layer_surface_v1*>(role));
  }
  if (surface) wl_surface_destroy(static_cast<wl_surface*>(surface));
  buffers_.clear();
}

void Cover::Configure(uint32_t serial, int w, int h) {
  if (lockSurface)
    ext_session_lock_surface_v1_ack_configure(static_cast<ext_session_lock_surface_v1*>(role),
                                              serial);
  else
    zwlr_layer_surface_v1_ack_configure(static_cast<zwlr_layer_surface_v1*>(role), serial);
  // A compositor that leaves the size to us gets the output's own.
  if (w <= 0) w = output_->modeWidth / scale_;
  if (h <= 0) h = output_->modeHeight / scale_;
  const bool resized = w != width_ || h != height_;
  width_ = w;
  height_ = h;
  configured_ = true;
  if (resized) {
    for (auto it = buffers_.begin(); it != buffers_.end();) {
      if ((*it)->busy) {
        (*it)->retire = true;
        ++it;
      } else {
        it = buffers_.erase(it);
      }
    }
  }
  // A lock surface is drawn at once (the lock holds once each output has a frame); a layer
  // surface waits for its owner's first damage, so that its first frame is the picture.
  if (lockSurface || painter_ || shown_ || blank) DamageAll();
}

void Cover::Closed() {
  closed = true;
  configured_ = false;
}

void Cover::Damage(const Rect& r) {
  if (!configured_ || closed) return;
  pending_ = Union(pending_, Intersect(r, Rect{0, 0, width(), height()}));
  if (!frame) Commit();
}

void Cover::FrameDone() {
  frame = nullptr;
  shown_ = true;
  if (!pending_.empty()) Commit();
}

Cover::Buffer* Cover::FreeBuffer() {
  const int w = width(), h = height();
  buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(),
                                [](auto& b) { return b->retire && !b->busy; }),
                 buffers_.end());
  for (auto& b : buffers_)
    if (!b->busy && !b->retire) return b.get();
  // Two buffers keep the compositor reading one while the other is drawn; a third when
  // the compositor holds both longer.
  if (buffers_.size() >= 3) return nullptr;
  auto b = std::make_unique<Buffer>();
  b->owner = this;
  b->width = w;
  b->height = h;
  b->bytes = std::size_t(w) * std::size_t(h) * sizeof(gfx::Pixel);
  const int fd = memfd_create("quba-cover", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, off_t(b->bytes)) != 0) {
    close(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  b->pixels = static_cast<gfx::Pixel*>(map);
  auto* pool = wl_shm_create_pool(static_cast<wl_shm*>(client_->shm), fd, int32_t(b->bytes));
  b->buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(b->buffer, &kBuffer, b.get());
  b->stale = Rect{0, 0, w, h};
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

void Cover::Commit() {
  if (pending_.empty() || !configured_ || closed || frame) return;
  Buffer* b = FreeBuffer();
  if (!b) return;  // drawn when a buffer comes back
  const Rect damage = pending_;
  pending_ = Rect{};
  for (auto& other : buffers_)
    if (other.get() != b) other->stale = Union(other->stale, damage);
  const Rect draw = Intersect(Union(b->stale, damage), Rect{0, 0, b->width, b->height});
  b->stale = Rect{};
  if (!draw.empty()) {
    gfx::Pixel* origin =
        b->pixels + std::size_t(draw.y) * std::size_t(b->width) + std::size_t(draw.x);
    if (painter_) {
      painter_(origin, b->width, draw);
    } else {
      for (int y = 0; y < draw.height; ++y)
        std::fill_n(origin + std::size_t(y) * std::size_t(b->width), draw.width, gfx::Pixel(0));
    }
  }
  auto* s = static_cast<wl_surface*>(surface);
  wl_surface_attach(s, b->buffer, 0, 0);
  wl_surface_damage_buffer(s, damage.x, damage.y, damage.width, damage.height);
  auto* cb = wl_surface_frame(s);
  frame = cb;
  wl_callback_add_listener(cb, &kFrame, this);
  b->busy = true;
  wl_surface_commit(s);
  // Out at once: the owner's loop may spin without sleeping, and it flushes before a sleep only.
  wl_display_flush(static_cast<wl_display*>(client_->display));
}

}  // namespace quba::wayland
