/*
 * Takes an active keyboard grab over a connection of its own and hands that connection back as an
 * opaque pointer, which the release call ungrabs and closes.
 */
#include "other_client.h"

#include <X11/Xlib.h>

namespace quba::test {

void* HoldKeyboardElsewhere() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  if (XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
      GrabSuccess) {
    XCloseDisplay(d);
    return nullptr;
  }
  XSync(d, False);
  return d;
}

void LetGoOfKeyboard(void* holder) {
  auto* d = static_cast<Display*>(holder);
  XUngrabKeyboard(d, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace quba::test
