// The Wayland client core: the connection and its globals, outputs, the seat's keyboard
// and pointer, the input inhibitor and the session lock. The cover surfaces are cover.cpp.
#include "framework/wayland/client.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include "wayland/ext-session-lock-v1-client.h"
#include "wayland/wlr-input-inhibitor-unstable-v1-client.h"
#include "wayland/wlr-layer-shell-unstable-v1-client.h"

namespace quba::wayland {

Rect Union(const Rect& a, const Rect& b) {
  // An empty side has to drop out here, because its position would still stretch the result: a
  // default Rect{} would pull the union to (0, 0). With {0,0,10,10} and {20,5,10,10} the far edges
  // are 30 and 15, which gives {0,0,30,15}.
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return Rect{x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

Rect Intersect(const Rect& a, const Rect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int r = std::min(a.right(), b.right()), btm = std::min(a.bottom(), b.bottom());
  // Rectangles that only touch count as disjoint: {0,0,10,10} and {10,0,5,5} give x = 10 and r =
  // 10, so the result is Rect{} and no negative size reaches a caller.
  if (r <= x || btm <= y) return Rect{};
  return Rect{x, y, r - x, btm - y};
}

// The keyboard's translation state. The context exists from Connect on, while the keymap, the
// state and the modifier indices stay unset until Client::Keymap has compiled a keymap, so users
// of `state` check it for null first.
struct Client::Xkb {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  xkb_mod_index_t shift = XKB_MOD_INVALID, control = XKB_MOD_INVALID, alt = XKB_MOD_INVALID;
  ~Xkb() {
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
  }
  // Packs the effective modifiers (held, latched or locked) into the mask that InputSink::Key
  // documents: Shift and Alt together give 1 | 8 = 9. Without a state the answer is 0.
  unsigned Mods() const {
    if (!state) return 0;
    unsigned m = 0;
    auto on = [&](xkb_mod_index_t i) {
      // A keymap may lack one of these modifiers, and its index is then XKB_MOD_INVALID. The query
      // returns a negative value on error, hence the test for > 0 and not for non-zero.
      return i != XKB_MOD_INVALID &&
             xkb_state_mod_index_is_active(state, i, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (on(shift)) m |= 1;
    if (on(control)) m |= 4;
    if (on(alt)) m |= 8;
    return m;
  }
};

namespace {

Client* Self(void* data) { return static_cast<Client*>(data); }

// ---- Registry -----------------------------------------------------------------------------------
void RegistryGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                    uint32_t version) {
  Self(data)->Global(name, interface, version);
}
void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
  Self(data)->GlobalRemove(name);
}
const wl_registry_listener kRegistry{RegistryGlobal, RegistryGlobalRemove};

// ---- Outputs ------------------------------------------------------------------------------------
Output* OutputOf(void* data) { return static_cast<Output*>(data); }
void OutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t) {
  OutputOf(data)->x = x;
  OutputOf(data)->y = y;
}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
  // A compositor may list several modes; only the current one gives the output's size.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  OutputOf(data)->modeWidth = w;
  OutputOf(data)->modeHeight = h;
}
// Ends a batch of output events. It comes again after each later change of the mode or scale, so
// OutputReady has to cope with an output that already has its cover.
void OutputDone(void* data, wl_output*) {
  Output* o = OutputOf(data);
  o->done = true;
  o->client->OutputReady(o);
}
void OutputScale(void* data, wl_output*, int32_t factor) {
  // The scale is a factor for pointer positions and a divisor for the cursor's hotspot, so it must
  // not fall below 1.
  OutputOf(data)->scale = std::max(factor, 1);
}
void OutputName(void* data, wl_output*, const char* name) {
  OutputOf(data)->name = name ? name : "";
}
void OutputDescription(void*, wl_output*, const char*) {}
// libwayland calls handlers by their position in this struct, so they follow the protocol's event
// order. Events of no interest still need an empty function, because a null slot aborts the
// process when its event arrives.
const wl_output_listener kOutput{OutputGeometry, OutputMode, OutputDone,
                                 OutputScale,    OutputName, OutputDescription};

// ---- Seat ---------------------------------------------------------------------------------------
void SeatCaps(void* data, wl_seat*, uint32_t caps) { Self(data)->SeatCapabilities(caps); }
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat{SeatCaps, SeatName};

void KbKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    // The descriptor belongs to the receiver, so it is closed here too; on the other path Keymap
    // closes it.
    close(fd);
    return;
  }
  Self(data)->Keymap(fd, size);
}
void KbEnter(void* data, wl_keyboard*, uint32_t, wl_surface* s, wl_array*) {
  Self(data)->KeyboardEnter(s);
}
void KbLeave(void* data, wl_keyboard*, uint32_t, wl_surface* s) { Self(data)->KeyboardLeave(s); }
void KbKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  Self(data)->KeyEvent(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}
void KbModifiers(void* data, wl_keyboard*, uint32_t, uint32_t d, uint32_t la, uint32_t lo,
                 uint32_t g) {
  Self(data)->Modifiers(d, la, lo, g);
}
// The compositor's repeat rate and delay are ignored and no repeats are made from them, so a held
// key reaches the sink as one press and one release.
void KbRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard{KbKeymap, KbEnter, KbLeave, KbKey, KbModifiers, KbRepeat};

void PtrEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y) {
  Self(data)->PointerEnter(serial, s, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PtrLeave(void* data, wl_pointer*, uint32_t, wl_surface* s) { Self(data)->PointerLeave(s); }
void PtrMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  Self(data)->PointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PtrButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  Self(data)->PointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
}
void PtrAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PtrFrame(void*, wl_pointer*) {}
void PtrAxisSource(void*, wl_pointer*, uint32_t) {}
void PtrAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PtrAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void PtrAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
// The seat is bound at version 5 at most and the pointer inherits that version, so the value120
// event, which is newer, is not sent; its handler only fills the slot.
const wl_pointer_listener kPointer{PtrEnter,        PtrLeave,       PtrMotion,     PtrButton,
                                   PtrAxis,         PtrFrame,       PtrAxisSource, PtrAxisStop,
                                   PtrAxisDiscrete, PtrAxisValue120};

// ---- Session lock -------------------------------------------------------------------------------
void LockLocked(void* data, ext_session_lock_v1*) {
  Self(data)->locked_ = true;
  // Either answer ends the wait in LockSession; locked_ then tells which of the two it was.
  Self(data)->lockAnswered = true;
}
void LockFinished(void* data, ext_session_lock_v1*) {
  // Refused (another client holds a lock), or ended by the compositor.
  Self(data)->locked_ = false;
  Self(data)->lockAnswered = true;
}
const ext_session_lock_v1_listener kLock{LockLocked, LockFinished};

}  // namespace

std::unique_ptr<Client> Client::Connect(std::string* why) {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) {
    if (why)
      *why = std::string("cannot connect to the Wayland compositor: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<Client> c(new Client);
  // Stored at once, so that on the early returns below the destructor finds the display and
  // disconnects it.
  c->display = d;
  c->xkb_ = std::make_unique<Xkb>();
  c->xkb_->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  auto* reg = wl_display_get_registry(d);
  // Global binds through registry_, so it must be set before the first round trip delivers the
  // globals. The xkb context is ready by then as well, since a keymap can arrive in these same
  // round trips.
  c->registry_ = reg;
  wl_registry_add_listener(reg, &kRegistry, c.get());
  // The globals, then what the outputs and the seat tell of themselves, then the keymap.
  for (int i = 0; i < 3; ++i)
    if (wl_display_roundtrip(d) < 0) {
      if (why) *why = "the Wayland compositor closed the connection: " + c->Error();
      return nullptr;
    }
  // Global leaves a wl_compositor older than version 4 unbound, so such a compositor ends here
  // too.
  if (!c->compositor || !c->shm) {
    if (why) *why = "the Wayland compositor offers no wl_compositor or wl_shm";
    return nullptr;
  }
  return c;
}

Client::~Client() {
  if (!display) return;
  auto* d = static_cast<wl_display*>(display);
  // The covers go while the connection and the outputs they point to still exist. Left to the
  // members' own destruction, they would go after wl_display_disconnect.
  covers_.clear();
  ReleaseInput();
  if (cursorSurface_) wl_surface_destroy(static_cast<wl_surface*>(cursorSurface_));
  if (cursorTheme_) wl_cursor_theme_destroy(static_cast<wl_cursor_theme*>(cursorTheme_));
  if (keyboard_) wl_keyboard_release(static_cast<wl_keyboard*>(keyboard_));
  if (pointer_) wl_pointer_release(static_cast<wl_pointer*>(pointer_));
  for (auto& o : outputs_) wl_output_release(static_cast<wl_output*>(o->proxy));
  if (seat_) wl_seat_release(static_cast<wl_seat*>(seat_));
  if (layerShell_) zwlr_layer_shell_v1_destroy(static_cast<zwlr_layer_shell_v1*>(layerShell_));
  if (inhibitManager_)
    zwlr_input_inhibit_manager_v1_destroy(
        static_cast<zwlr_input_inhibit_manager_v1*>(inhibitManager_));
  if (lockManager_)
    ext_session_lock_manager_v1_destroy(static_cast<ext_session_lock_manager_v1*>(lockManager_));
  if (shm) wl_shm_destroy(static_cast<wl_shm*>(shm));
  if (compositor) wl_compositor_destroy(static_cast<wl_compositor*>(compositor));
  if (registry_) wl_registry_destroy(static_cast<wl_registry*>(registry_));
  // The requests above are only buffered, and disconnecting does not send them.
  wl_display_flush(d);
  wl_display_disconnect(d);
}

int Client::Fd() const { return wl_display_get_fd(static_cast<wl_display*>(display)); }

bool Client::Dispatch() {
  auto* d = static_cast<wl_display*>(display);
  // Reading may be announced only while the event queue is empty, so queued events are handled
  // until wl_display_prepare_read succeeds. After that the read has to follow, as
  // wl_display_read_events does here, or other readers would wait on it.
  while (wl_display_prepare_read(d) != 0)
    if (wl_display_dispatch_pending(d) < 0) return false;
  if (wl_display_read_events(d) < 0) return false;
  if (wl_display_dispatch_pending(d) < 0) return false;
  // What the events' handlers asked goes out now.
  return wl_display_flush(d) >= 0 || errno == EAGAIN;
}

bool Client::Flush() {
  auto* d = static_cast<wl_display*>(display);
  // A round trip can leave events read but not handled. They would not make the fd readable again,
  // so a caller that slept now could miss them until something else arrived.
  if (wl_display_dispatch_pending(d) < 0) return false;
  if (wl_display_flush(d) < 0 && errno != EAGAIN) return false;
  return wl_display_get_error(d) == 0;
}

bool Client::Roundtrip() { return wl_display_roundtrip(static_cast<wl_display*>(display)) >= 0; }

std::string Client::Error() const {
  auto* d = static_cast<wl_display*>(display);
  const int err = wl_display_get_error(d);
  if (!err) return "no error";
  // For EPROTO the display also keeps the interface and its error code, which gives a text such as
  // "protocol error 2 on wl_surface". Other failures are plain errno values.
  if (err == EPROTO) {
    const wl_interface* iface = nullptr;
    uint32_t id = 0;
    const uint32_t code = wl_display_get_protocol_error(d, &iface, &id);
    return "protocol error " + std::to_string(code) + " on " + (iface ? iface->name : "an object");
  }
  return std::strerror(err);
}

void Client::Global(uint32_t name, const char* interface, uint32_t version) {
  auto* reg = static_cast<wl_registry*>(registry_);
  const std::string_view i(interface);
  // Version 4 is the first with wl_surface_damage_buffer, which ApplyCursor uses. The other
  // globals are bound at no more than both the compositor's version and the one this code is
  // written for: a seat offered at 9 is bound at 5, one offered at 3 at 3.
  if (i == wl_compositor_interface.name && version >= 4) {
    compositor = wl_registry_bind(reg, name, &wl_compositor_interface, 4);
  } else if (i == wl_shm_interface.name) {
    shm = wl_registry_bind(reg, name, &wl_shm_interface, 1);
  } else if (i == zwlr_layer_shell_v1_interface.name) {
    layerShell_ =
        wl_registry_bind(reg, name, &zwlr_layer_shell_v1_interface, std::min(version, 3u));
  } else if (i == zwlr_input_inhibit_manager_v1_interface.name) {
    inhibitManager_ = wl_registry_bind(reg, name, &zwlr_input_inhibit_manager_v1_interface, 1);
  } else if (i == ext_session_lock_manager_v1_interface.name) {
    lockManager_ = wl_registry_bind(reg, name, &ext_session_lock_manager_v1_interface, 1);
  } else if (i == wl_seat_interface.name && !seat_) {
    seat_ = wl_registry_bind(reg, name, &wl_seat_interface, std::min(version, 5u));
    wl_seat_add_listener(static_cast<wl_seat*>(seat_), &kSeat, this);
  } else if (i == wl_output_interface.name) {
    // The listener keeps this Output's address as its data, so each one lives in its own
    // allocation, which stays put when outputs_ grows.
    auto o = std::make_unique<Output>();
    o->global = name;
    o->client = this;
    auto* proxy = static_cast<wl_output*>(
        wl_registry_bind(reg, name, &wl_output_interface, std::min(version, 4u)));
    o->proxy = proxy;
    wl_output_add_listener(proxy, &kOutput, o.get());
    outputs_.push_back(std::move(o));
  }
}

void Client::GlobalRemove(uint32_t name) {
  auto it =
      std::find_if(outputs_.begin(), outputs_.end(), [&](auto& o) { return o->global == name; });
  // Only outputs are followed here; the removal of any other global changes nothing.
  if (it == outputs_.end()) return;
  Output* gone = it->get();
  // Its cover goes with it; the compositor closes the layer surface as well.
  for (auto& c : covers_) {
    if (c->output() != gone) continue;
    // The focus pointers do not own their covers, so they are cleared before the erase below frees
    // the cover. The Output itself goes last, since the covers are matched against it.
    if (pointerCover_ == c.get()) pointerCover_ = nullptr;
    if (keyboardCover_ == c.get()) keyboardCover_ = nullptr;
  }
  covers_.erase(
      std::remove_if(covers_.begin(), covers_.end(), [&](auto& c) { return c->output() == gone; }),
      covers_.end());
  wl_output_release(static_cast<wl_output*>(gone->proxy));
  outputs_.erase(it);
}

// Each event carries the full set of capabilities, so it is compared with the devices already
// held: a new one is fetched once, a vanished one released, and a repeated event has no effect.
void Client::SeatCapabilities(uint32_t caps) {
  auto* seat = static_cast<wl_seat*>(seat_);
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(static_cast<wl_keyboard*>(keyboard_), &kKeyboard, this);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
    wl_keyboard_release(static_cast<wl_keyboard*>(keyboard_));
    keyboard_ = nullptr;
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(static_cast<wl_pointer*>(pointer_), &kPointer, this);
  } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_) {
    wl_pointer_release(static_cast<wl_pointer*>(pointer_));
    pointer_ = nullptr;
  }
}

void Client::Keymap(int fd, uint32_t size) {
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping outlives the descriptor, so it can be closed before the result is checked, which
  // covers the failure path too.
  close(fd);
  if (map == MAP_FAILED) return;
  // The keymap is text of `size` bytes, the last one its terminator.
  xkb_keymap* km = xkb_keymap_new_from_buffer(xkb_->context, static_cast<const char*>(map),
                                              size > 0 ? size - 1 : 0, XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(map, size);
  // A keymap that does not compile leaves the previous one, with its state, in use.
  if (!km) return;
  if (xkb_->state) xkb_state_unref(xkb_->state);
  if (xkb_->keymap) xkb_keymap_unref(xkb_->keymap);
  xkb_->keymap = km;
  xkb_->state = xkb_state_new(km);
  // Indices belong to one keymap, so they are looked up anew each time it is replaced.
  xkb_->shift = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_SHIFT);
  xkb_->control = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_CTRL);
  xkb_->alt = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_ALT);
}

// Translates a key with the current keymap and hands it to the sink. Before a keymap has arrived,
// or without a sink, the key is dropped. The key does not alter the xkb state; that happens in
// Modifiers, from the masks the compositor sends.
void Client::KeyEvent(uint32_t key, bool down) {
  if (!xkb_->state || !sink_) return;
  // Wayland sends evdev codes, and xkb keycodes lie 8 higher: the A key, evdev 30, is looked up as
  // 38.
  const xkb_keycode_t code = key + 8;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(xkb_->state, code);
  std::string text;
  char buf[16] = {};
  if (down) {
    const int n = xkb_state_key_get_utf8(xkb_->state, code, buf, sizeof buf);
    // The returned length is the one needed, even if buf was too small. A length of 16 or more
    // means that the text was cut, as the terminator needs a byte too, and cut text is not passed
    // on. Releases carry no text.
    if (n > 0 && std::size_t(n) < sizeof buf) text.assign(buf, std::size_t(n));
  }
  sink_->Key(keyboardCover_, sym, text, down, xkb_->Mods());
  // What was typed may be a password's character: no copy of it stays behind.
  ::explicit_bzero(buf, sizeof buf);
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
}

void Client::Modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  // The compositor's masks replace the state's own. Its group goes into the last argument, the
  // locked layout, and the two zeros are the depressed and latched layouts.
  if (xkb_->state) xkb_state_update_mask(xkb_->state, depressed, latched, locked, 0, 0, group);
}

void Client::KeyboardEnter(void* surface) {
  keyboardCover_ = CoverOf(surface);
  if (sink_ && keyboardCover_) sink_->KeyboardFocus(keyboardCover_, true);
}

void Client::KeyboardLeave(void* surface) {
  Cover* c = CoverOf(surface);
  // The focus is cleared only if it is still on the cover that was left; a leave for another
  // surface does not disturb it.
  if (c == keyboardCover_) keyboardCover_ = nullptr;
  if (sink_ && c) sink_->KeyboardFocus(c, false);
}

void Client::SetCursorHidden(bool hidden) {
  cursorHidden_ = hidden;
  ApplyCursor();
}

void Client::ApplyCursor() {
  // wl_pointer_set_cursor needs the serial of the latest enter. Until one has come,
  // SetCursorHidden only records the wish, and PointerEnter applies it.
  if (!pointer_ || !enterSerial_) return;
  auto* p = static_cast<wl_pointer*>(pointer_);
  if (cursorHidden_) {
    // No image: the pointer is hidden while it is over our surfaces.
    wl_pointer_set_cursor(p, enterSerial_, nullptr, 0, 0);
    return;
  }
  const int scale = pointerCover_ && pointerCover_->output() ? pointerCover_->output()->scale : 1;
  // The theme is loaded on first use and kept. On an output of scale 2 this asks for 48 pixel
  // images, which the buffer scale set below brings back to 24 surface units.
  if (!cursorTheme_)
    cursorTheme_ = wl_cursor_theme_load(nullptr, 24 * scale, static_cast<wl_shm*>(shm));
  wl_cursor* arrow = nullptr;
  if (cursorTheme_) {
    auto* theme = static_cast<wl_cursor_theme*>(cursorTheme_);
    arrow = wl_cursor_theme_get_cursor(theme, "left_ptr");
    if (!arrow) arrow = wl_cursor_theme_get_cursor(theme, "default");
  }
  if (!arrow || arrow->image_count == 0) return;  // no theme: the compositor's own stays
  wl_cursor_image* img = arrow->images[0];
  if (!cursorSurface_)
    cursorSurface_ = wl_compositor_create_surface(static_cast<wl_compositor*>(compositor));
  auto* s = static_cast<wl_surface*>(cursorSurface_);
  wl_surface_set_buffer_scale(s, scale);
  // The buffer belongs to the cursor image, so it is not destroyed here.
  wl_surface_attach(s, wl_cursor_image_get_buffer(img), 0, 0);
  wl_surface_damage_buffer(s, 0, 0, int32_t(img->width), int32_t(img->height));
  wl_surface_commit(s);
  // The hotspot is given in surface units, the image's in pixels: at scale 2 a hotspot of 8
  // becomes 4.
  wl_pointer_set_cursor(p, enterSerial_, s, int32_t(img->hotspot_x) / scale,
                        int32_t(img->hotspot_y) / scale);
}

void Client::PointerEnter(uint32_t serial, void* surface, double x, double y) {
  // The serial and the cover come first because ApplyCursor reads both, the cover for its output's
  // scale. The enter event carries a position of its own, so it is passed on as a motion.
  enterSerial_ = serial;
  pointerCover_ = CoverOf(surface);
  ApplyCursor();
  PointerMotion(x, y);
}

void Client::PointerLeave(void* surface) {
  if (CoverOf(surface) == pointerCover_) pointerCover_ = nullptr;
}

void Client::PointerMotion(double x, double y) {
  // Kept even when there is nobody to tell, because button events carry no position and
  // PointerButton reports this one.
  pointerX_ = x;
  pointerY_ = y;
  if (!sink_ || !pointerCover_) return;
  const int s = pointerCover_->output() ? pointerCover_->output()->scale : 1;
  // Surface units become buffer pixels, and the fraction is cut only after the scaling: 100.5 at
  // scale 2 is pixel 201, not 200.
  sink_->Motion(pointerCover_, int(x * s), int(y * s));
}

void Client::PointerButton(uint32_t button, bool down) {
  if (!sink_ || !pointerCover_) return;
  const int s = pointerCover_->output() ? pointerCover_->output()->scale : 1;
  sink_->Button(pointerCover_, button, down, int(pointerX_ * s), int(pointerY_ * s));
}

// Finds the cover that owns a surface. The result is null for a surface that is not a cover's and
// for a null one, which libwayland passes when the surface of an event has already been destroyed
// on our side.
Cover* Client::CoverOf(void* surface) const {
  for (auto& c : covers_)
    if (surface && c->surface == surface) return c.get();
  return nullptr;
}

void Client::OutputReady(Output* o) {
  // While no covers are wanted, a new output just waits in outputs_ for the next MakeCovers.
  if (!coversUp_) return;
  for (auto& c : covers_)
    if (c->output() == o) return;
  covers_.push_back(std::make_unique<Cover>(this, o));
  covers_.back()->blank = true;
  wl_display_flush(static_cast<wl_display*>(display));
}

std::vector<Cover*> Client::MakeCovers() {
  DestroyCovers();
  // Set before the round trips below, so that an output announced during them gets a blank cover
  // from OutputReady. Such a cover is in covers_ but not in the returned list.
  coversUp_ = true;
  std::vector<Cover*> made;
  for (auto& o : outputs_) {
    covers_.push_back(std::make_unique<Cover>(this, o.get()));
    made.push_back(covers_.back().get());
  }
  // Each surface's first configure answers its first commit.
  for (int i = 0; i < 4; ++i) {
    // The wait is bounded to four round trips and also ends if the connection breaks, so a
    // returned cover may still be unconfigured; its size is known only once configured() is true.
    if (std::all_of(made.begin(), made.end(),
                    [](Cover* c) { return c->configured() || c->closed; }))
      break;
    if (!Roundtrip()) break;
  }
  return made;
}

// Frees the covers and with them the pointers MakeCovers returned. Clearing coversUp_ keeps
// OutputReady from making new ones.
void Client::DestroyCovers() {
  coversUp_ = false;
  pointerCover_ = nullptr;
  keyboardCover_ = nullptr;
  covers_.clear();
}

bool Client::InhibitInput() {
  if (inhibitor_) return true;
  if (!inhibitManager_) return false;
  inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(
      static_cast<zwlr_input_inhibit_manager_v1*>(inhibitManager_));
  // A compositor whose inhibitor another client holds ends the connection with an error.
  return Roundtrip();
}

bool Client::LockSession() {
  if (locked_) return true;
  if (!lockManager_) return false;
  lock = ext_session_lock_manager_v1_lock(static_cast<ext_session_lock_manager_v1*>(lockManager_));
  ext_session_lock_v1_add_listener(static_cast<ext_session_lock_v1*>(lock), &kLock, this);
  // Must be reset before MakeCovers, whose round trips can already bring the compositor's answer;
  // the loop below is then skipped.
  lockAnswered = false;
  // The lock holds once every output has its lock surface and the compositor said so: the
  // surfaces are made here, the first frame of each drawn by the owner.
  MakeCovers();
  for (int i = 0; i < 20 && !lockAnswered; ++i)
    if (!Roundtrip()) return false;
  if (!locked_) {
    covers_.clear();
    // The plain destroy is the request for a lock that was not granted; a granted one ends through
    // unlock_and_destroy in ReleaseInput.
    ext_session_lock_v1_destroy(static_cast<ext_session_lock_v1*>(lock));
    lock = nullptr;
  }
  return locked_;
}

// Gives back whichever of the inhibitor and the lock is held, and may be called when neither is.
// The covers are left in place; DestroyCovers removes them.
void Client::ReleaseInput() {
  if (inhibitor_) {
    zwlr_input_inhibitor_v1_destroy(static_cast<zwlr_input_inhibitor_v1*>(inhibitor_));
    inhibitor_ = nullptr;
  }
  if (lock) {
    if (locked_) {
      ext_session_lock_v1_unlock_and_destroy(static_cast<ext_session_lock_v1*>(lock));
    } else {
      ext_session_lock_v1_destroy(static_cast<ext_session_lock_v1*>(lock));
    }
    lock = nullptr;
    locked_ = false;
  }
  // Sent at once, so that the release does not wait for the caller's next Flush.
  wl_display_flush(static_cast<wl_display*>(display));
}

}  // namespace quba::wayland
