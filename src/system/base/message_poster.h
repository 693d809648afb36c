// How a system service (a sound device finishing a buffer, a media device reaching the
// end) posts a window message to one of the program's windows without knowing the
// window system. The framework installs the real poster when the application starts;
// until then, and in tests that install none, posts are dropped and reported as failed.
#pragma once

#include <functional>

#include "system/base/wintypes.h"

namespace quba {

// Thread-safe: may be called from any thread, including audio and timer threads.
using MessagePoster = std::function<bool(HWND, UINT, WPARAM, LPARAM)>;

void set_message_poster(MessagePoster poster);
bool post_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace quba
