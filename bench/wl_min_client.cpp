// The Wayland start-up anchor: the least a native client can do to show the background
// picture over a whole output. Decodes the JPEG and stretches it to the output as the saver
// does (anchor_picture.h; --nearest: the power-of-two decode resized by the nearest pixel),
// makes one overlay layer-shell surface per output with exclusive keyboard interactivity,
// and commits the picture from wl_shm on the first, black on the others; then serves the
// compositor until killed.
//
//   wl_min_client [--nearest] picture.jpg
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <wayland-client.h>

#include "anchor_picture.h"

#include "wayland/wlr-layer-shell-unstable-v1-client.h"

namespace {

// Global fills these during main's roundtrip; main exits with 1 if a pointer stays null or no
// output was announced.
wl_compositor* gCompositor = nullptr;
wl_shm* gShm = nullptr;
zwlr_layer_shell_v1* gShell = nullptr;
std::vector<wl_output*> gOutputs;

// Runs once per announced global and picks the slot by interface name. Compositor version 4 is the
// lowest that has wl_surface_damage_buffer, which Configure calls. Outputs keep their order of
// announcement, so the first one gets the picture.
void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
  if (!std::strcmp(iface, wl_compositor_interface.name))
    gCompositor =
        static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
  else if (!std::strcmp(iface, wl_shm_interface.name))
    gShm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  else if (!std::strcmp(iface, zwlr_layer_shell_v1_interface.name))
    gShell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1));
  else if (!std::strcmp(iface, wl_output_interface.name))
    gOutputs.push_back(static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1)));
}
// Has to exist although it does nothing: libwayland aborts on an event whose listener entry is
// null.
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

struct Cover {
  wl_surface* surface = nullptr;
  bool main = false;
};
const char* gPicture = nullptr;
bool gNearest = false;

// Runs once the compositor has settled the surface's size. The acknowledgement must precede the
// commit that carries the buffer. At 1920 x 1080 the buffer takes 1920 * 1080 * 4 = 8294400 bytes.
void Configure(void* data, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h) {
  auto* cover = static_cast<Cover*>(data);
  zwlr_layer_surface_v1_ack_configure(l, serial);
  const std::size_t bytes = std::size_t(w) * h * 4;
  int fd = memfd_create("wl_min_client", MFD_CLOEXEC);
  // ftruncate extends the file with zeros, which are black in XRGB8888, so covers other than the
  // main one need no drawing.
  if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) return;
  auto* px =
      static_cast<std::uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (cover->main) {
    const quba::gfx::Surface pic = AnchorPicture(gPicture, int(w), int(h), gNearest);
    // A width of 0 means no picture, and the surface stays black.
    if (pic.width != 0) std::memcpy(px, pic.pixels.data(), bytes);
  }
  munmap(px, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(gShm, fd, int32_t(bytes));
  wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, int32_t(w), int32_t(h), int32_t(w) * 4,
                                           WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and libwayland sent a duplicate of the descriptor,
  // so both can go before the compositor reads the pixels.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(cover->surface, b, 0, 0);
  wl_surface_damage_buffer(cover->surface, 0, 0, int32_t(w), int32_t(h));
  wl_surface_commit(cover->surface);
}
void Closed(void*, zwlr_layer_surface_v1*) {}
const zwlr_layer_surface_v1_listener kLayer{Configure, Closed};

}  // namespace

int main(int argc, char** argv) {
  gNearest = argc == 3 && std::strcmp(argv[1], "--nearest") == 0;
  if (argc != 2 && !gNearest) return 2;
  gPicture = argv[argc - 1];
  // Opened only to find an unreadable picture before any surface covers the screen.
  if (std::FILE* f = std::fopen(gPicture, "rb"))
    std::fclose(f);
  else
    return 1;
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return 1;
  wl_registry* reg = wl_display_get_registry(d);
  wl_registry_add_listener(reg, &kRegistry, nullptr);
  wl_display_roundtrip(d);
  if (!gCompositor || !gShm || !gShell || gOutputs.empty()) return 1;
  // Sized once, because each listener holds a pointer to its element; growing the vector later
  // would leave those dangling.
  std::vector<Cover> covers(gOutputs.size());
  for (std::size_t i = 0; i < gOutputs.size(); ++i) {
    covers[i].main = i == 0;
    covers[i].surface = wl_compositor_create_surface(gCompositor);
    auto* l = zwlr_layer_shell_v1_get_layer_surface(gShell, covers[i].surface, gOutputs[i],
                                                    ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "bench");
    zwlr_layer_surface_v1_add_listener(l, &kLayer, &covers[i]);
    zwlr_layer_surface_v1_set_anchor(
        l, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
               ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // -1 stretches the surface under panels that reserve space.
    zwlr_layer_surface_v1_set_exclusive_zone(l, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(l, 1);
    // This first commit must have no buffer; it asks for the configure event, and Configure
    // attaches one.
    wl_surface_commit(covers[i].surface);
  }
  // Configure runs from inside this dispatch, which returns -1 when the connection ends.
  while (wl_display_dispatch(d) >= 0) {
  }
  return 0;
}
