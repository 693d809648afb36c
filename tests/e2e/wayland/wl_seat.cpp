// The test's hands on a Wayland compositor: one virtual keyboard and one virtual pointer
// that stay on the seat for the whole run (a device made per keystroke sends the focus
// back to the last focused window). Reads commands from standard input, one a line, and
// answers "ok" once the compositor has handled each:
//   key NAME          press and release the key of that keysym (Return, a, Escape...)
//   type TEXT         type each character of TEXT
//   move DX DY        move the pointer by (DX, DY)
//   click [BUTTON]    press and release left (default), right or middle
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "wayland/virtual-keyboard-unstable-v1-client.h"
#include "wayland/wlr-virtual-pointer-unstable-v1-client.h"

namespace {

// Turns text commands into key and pointer events on a Wayland seat. The registry callback fills
// three globals with the seat and the two device managers, and main makes its keyboard and pointer
// from them. The keymap handed to the compositor is the one Find searches, so a keycode found here
// means the same key there. After each command a roundtrip waits for the compositor before the
// answer is printed.
wl_seat* gSeat = nullptr;
zwp_virtual_keyboard_manager_v1* gKeyboards = nullptr;
zwlr_virtual_pointer_manager_v1* gPointers = nullptr;

void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
  if (!std::strcmp(iface, wl_seat_interface.name) && !gSeat)
    gSeat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
  else if (!std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name))
    gKeyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  else if (!std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
    gPointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

// Milliseconds from a clock that setting the system time doesn't move; the cast wraps after about
// 49.7 days.
uint32_t Now() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct KeyOf {
  // 0 means that no key was found.
  xkb_keycode_t code = 0;
  bool shift = false;
};

// The key and level that type a keysym in the keymap.
KeyOf Find(xkb_keymap* km, xkb_keysym_t sym) {
  // Lower keycodes win, and level 0 is tried before level 1: on the US layout a is found at level
  // 0 and A at level 1, so only A gets shift.
  for (xkb_keycode_t c = xkb_keymap_min_keycode(km); c <= xkb_keymap_max_keycode(km); ++c)
    for (xkb_level_index_t level = 0; level < 2; ++level) {
      const xkb_keysym_t* syms = nullptr;
      int n = xkb_keymap_key_get_syms_by_level(km, c, 0, level, &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] == sym) return KeyOf{c, level == 1};
    }
  return KeyOf{};
}

}  // namespace

int main() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) {
    std::fprintf(stderr, "wl_seat: no compositor\n");
    return 1;
  }
  wl_registry* reg = wl_display_get_registry(d);
  wl_registry_add_listener(reg, &kRegistry, nullptr);
  // The globals are filled while this call runs, so the check must come after it.
  wl_display_roundtrip(d);
  if (!gSeat || !gKeyboards || !gPointers) {
    std::fprintf(stderr, "wl_seat: the compositor offers no seat or virtual input\n");
    return 1;
  }
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  char* text = xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::size_t size = std::strlen(text) + 1;
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0) return 1;
  // Shared, so that the text lands in the memfd itself, where the compositor reads it through the
  // descriptor.
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  std::memcpy(map, text, size);
  munmap(map, size);
  std::free(text);
  auto* kb = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(gKeyboards, gSeat);
  // The keymap must come before the first key; a key without one is a protocol error.
  zwp_virtual_keyboard_v1_keymap(kb, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
  // libwayland queued its own duplicate of the descriptor, so ours can go.
  close(fd);
  auto* ptr = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(gPointers, gSeat);
  wl_display_roundtrip(d);
  const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_SHIFT);

  auto press = [&](KeyOf k) {
    // xkb keycodes are evdev codes plus 8: Return is 36 here and is sent as 28.
    const uint32_t evdev = k.code - 8;
    // Shift is sent as modifier state, with no shift key pressed, and cleared afterwards so that
    // the next key isn't shifted.
    if (k.shift) zwp_virtual_keyboard_v1_modifiers(kb, 1u << shiftIndex, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(kb, Now(), evdev, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(kb, Now(), evdev, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (k.shift) zwp_virtual_keyboard_v1_modifiers(kb, 0, 0, 0, 0);
  };

  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    bool good = true;
    if (cmd == "key") {
      std::string name;
      in >> name;
      const KeyOf k = Find(km, xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS));
      good = k.code != 0;
      if (good) press(k);
    } else if (cmd == "type") {
      std::string rest;
      std::getline(in, rest);
      // Only the separating space is dropped; further leading spaces are typed.
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      for (unsigned char c : rest) {
        const KeyOf k = Find(km, xkb_utf32_to_keysym(c));
        // A character without a key makes the answer "error", but the rest is still typed.
        if (!k.code)
          good = false;
        else
          press(k);
      }
    } else if (cmd == "move") {
      double dx = 0, dy = 0;
      in >> dx >> dy;
      zwlr_virtual_pointer_v1_motion(ptr, Now(), wl_fixed_from_double(dx),
                                     wl_fixed_from_double(dy));
      // The frame ends a group of pointer events, and compositors may hold them back until it
      // comes.
      zwlr_virtual_pointer_v1_frame(ptr);
    } else if (cmd == "click") {
      // Stays "left" when the line ends here, as the failed read leaves the string alone.
      std::string b = "left";
      in >> b;
      const uint32_t button = b == "right" ? BTN_RIGHT : b == "middle" ? BTN_MIDDLE : BTN_LEFT;
      zwlr_virtual_pointer_v1_button(ptr, Now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(ptr);
      zwlr_virtual_pointer_v1_button(ptr, Now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(ptr);
    } else {
      good = false;
    }
    // A lost connection ends the program without an answer.
    if (wl_display_roundtrip(d) < 0) return 1;
    std::cout << (good ? "ok" : "error") << std::endl;
  }
  return 0;
}
