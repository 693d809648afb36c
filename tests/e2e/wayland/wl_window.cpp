// A plain Wayland client for the saver's tests, filled with one colour:
//   wl_window window RRGGBB       a normal window (xdg toplevel)
//   wl_window fullscreen RRGGBB   a full-screen window
//   wl_window panel RRGGBB        a panel: a layer-shell surface on the top layer along the
//                                 top edge, 40 pixels high, reserving its zone
// It prints "mapped" once the compositor has its first buffer (a window hidden under a
// full-screen one is never drawn, so not its first frame), "focus" when it gets the keyboard and
// "key CODE" for every key pressed while it holds it, then runs until killed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wayland-client.h>

#include "wayland/wlr-layer-shell-unstable-v1-client.h"
#include "wayland/xdg-shell-client.h"

namespace {

// Shows one surface of a single colour and reports on standard output what happens to it. main
// binds the globals, gives the surface its role and commits it without a buffer; the compositor's
// configure event then leads to Draw, which attaches the first pixels. A sync callback after the
// commit reports the mapping, and the seat's listener leads to the keyboard's. The callbacks run
// inside main's dispatch loop and share the globals below, so they need no locking.
wl_compositor* gCompositor = nullptr;
wl_shm* gShm = nullptr;
wl_seat* gSeat = nullptr;
xdg_wm_base* gWm = nullptr;
zwlr_layer_shell_v1* gLayers = nullptr;
wl_surface* gSurface = nullptr;
uint32_t gColour = 0;
int gWidth = 0, gHeight = 0;
bool gConfigured = false;
bool gMapped = false;
// Null until the seat reports a keyboard, then kept, so that a repeated capabilities event doesn't
// make a second one.
wl_keyboard* gKeyboard = nullptr;

void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
  // Version 4 is needed for wl_surface_damage_buffer in Draw.
  if (!std::strcmp(iface, wl_compositor_interface.name))
    gCompositor =
        static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
  else if (!std::strcmp(iface, wl_shm_interface.name))
    gShm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  else if (!std::strcmp(iface, wl_seat_interface.name) && !gSeat)
    gSeat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
  else if (!std::strcmp(iface, xdg_wm_base_interface.name))
    gWm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
  else if (!std::strcmp(iface, zwlr_layer_shell_v1_interface.name))
    gLayers = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

// Without the pong the compositor may treat the window as hanging.
void Ping(void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener kWm{Ping};

// Requests are handled in order, so when this sync callback fires the compositor has dealt with
// the commit sent before it. Each Draw asks for one, and gMapped keeps the line to a single
// printing.
void Committed(void*, wl_callback* cb, uint32_t) {
  wl_callback_destroy(cb);
  if (!gMapped) {
    gMapped = true;
    std::printf("mapped\n");
    std::fflush(stdout);
  }
}
const wl_callback_listener kCommitted{Committed};
wl_display* gDisplay = nullptr;

void Draw() {
  // A size of 0 means that the compositor leaves the choice to us: 640 by 480 then takes 1,228,800
  // bytes.
  if (gWidth <= 0) gWidth = 640;
  if (gHeight <= 0) gHeight = 480;
  const std::size_t bytes = std::size_t(gWidth) * std::size_t(gHeight) * 4;
  int fd = memfd_create("wl_window", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) std::exit(1);
  auto* px =
      static_cast<uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  // The format ignores the top byte, so RRGGBB can be stored as it is.
  for (std::size_t i = 0; i < bytes / 4; ++i) px[i] = gColour;
  munmap(px, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(gShm, fd, int32_t(bytes));
  wl_buffer* b =
      wl_shm_pool_create_buffer(pool, 0, gWidth, gHeight, gWidth * 4, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, so the pool and our descriptor can go at once.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(gSurface, b, 0, 0);
  wl_surface_damage_buffer(gSurface, 0, 0, gWidth, gHeight);
  // Attach and damage are only pending until this commit applies them together.
  wl_surface_commit(gSurface);
  wl_callback_add_listener(wl_display_sync(gDisplay), &kCommitted, nullptr);
}

// The toplevel's configure comes before this event, so the size is already stored. The
// acknowledgement must precede the commit that Draw makes for it.
void XdgConfigure(void*, xdg_surface* s, uint32_t serial) {
  xdg_surface_ack_configure(s, serial);
  gConfigured = true;
  Draw();
}
const xdg_surface_listener kXdg{XdgConfigure};
// A 0 leaves the stored size alone; Draw fills in the default if none was ever given.
void TopConfigure(void*, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
  if (w > 0) gWidth = w;
  if (h > 0) gHeight = h;
}
// A request to close is ignored and the window stays.
void TopClose(void*, xdg_toplevel*) {}
void TopBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void TopCapabilities(void*, xdg_toplevel*, wl_array*) {}
// The last two events belong to later versions than the bound version 1, so they don't arrive, but
// the table has a slot for each.
const xdg_toplevel_listener kTop{TopConfigure, TopClose, TopBounds, TopCapabilities};

void LayerConfigure(void*, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h) {
  zwlr_layer_surface_v1_ack_configure(l, serial);
  // The width was requested as 0, so the real one arrives here, for example 1920 by 40.
  gWidth = int(w);
  gHeight = int(h);
  Draw();
}
void LayerClosed(void*, zwlr_layer_surface_v1*) { std::exit(0); }
const zwlr_layer_surface_v1_listener kLayer{LayerConfigure, LayerClosed};

// The descriptor is ours to close. The keymap isn't needed, because keys are reported as raw
// codes.
void KbKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void KbEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
  std::printf("focus\n");
  std::fflush(stdout);
}
void KbLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
  std::printf("unfocus\n");
  std::fflush(stdout);
}
// Releases are skipped. The code is the evdev one, without the 8 that xkb adds: Return prints "key
// 28".
void KbKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
  std::printf("key %u\n", key);
  std::fflush(stdout);
}
void KbMods(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KbRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard{KbKeymap, KbEnter, KbLeave, KbKey, KbMods, KbRepeat};

void SeatCaps(void*, wl_seat* seat, uint32_t caps) {
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !gKeyboard) {
    gKeyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(gKeyboard, &kKeyboard, nullptr);
  }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat{SeatCaps, SeatName};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wl_window window|fullscreen|panel RRGGBB\n");
    return 2;
  }
  const std::string mode = argv[1];
  gColour = uint32_t(std::strtoul(argv[2], nullptr, 16));
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return 1;
  gDisplay = d;
  wl_registry* reg = wl_display_get_registry(d);
  wl_registry_add_listener(reg, &kRegistry, nullptr);
  wl_display_roundtrip(d);
  // The layer shell is required in every mode, while a missing seat only means no keyboard lines.
  if (!gCompositor || !gShm || !gWm || !gLayers) return 1;
  xdg_wm_base_add_listener(gWm, &kWm, nullptr);
  // Added before the next dispatch, as events for an object without a listener are dropped.
  if (gSeat) wl_seat_add_listener(gSeat, &kSeat, nullptr);
  gSurface = wl_compositor_create_surface(gCompositor);
  if (mode == "panel") {
    auto* l = zwlr_layer_shell_v1_get_layer_surface(gLayers, gSurface, nullptr,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_TOP, "panel");
    zwlr_layer_surface_v1_add_listener(l, &kLayer, nullptr);
    zwlr_layer_surface_v1_set_anchor(l, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Width 0 asks the compositor to choose, which the protocol allows only with both the left and
    // right edges anchored.
    zwlr_layer_surface_v1_set_size(l, 0, 40);
    zwlr_layer_surface_v1_set_exclusive_zone(l, 40);
  } else {
    auto* x = xdg_wm_base_get_xdg_surface(gWm, gSurface);
    xdg_surface_add_listener(x, &kXdg, nullptr);
    auto* t = xdg_surface_get_toplevel(x);
    xdg_toplevel_add_listener(t, &kTop, nullptr);
    xdg_toplevel_set_title(t, "wl_window");
    // Any mode other than "panel" and "fullscreen" gives a normal window; the null output lets the
    // compositor pick the screen.
    if (mode == "fullscreen") xdg_toplevel_set_fullscreen(t, nullptr);
  }
  // This first commit must carry no buffer: it asks for the configure event, and attaching pixels
  // before that is a protocol error.
  wl_surface_commit(gSurface);
  // Each pass sends queued requests and waits for events; a lost connection ends the loop.
  while (wl_display_dispatch(d) >= 0) {
  }
  return 0;
}
