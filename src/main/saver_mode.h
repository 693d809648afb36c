// The command-line parse of the main block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quba {

// The mode that the first parameter (already upper-cased) selects: 0 change password,
// 1 preview, 2 configure, 3 run the saver. Only the leading characters count: "/A",
// "-A" or "A..." give 0, "/P", "-P", "P..." 1, "/C", "-C", "C..." and "" 2, anything
// else 3 (so "/S", "/X", "--ROOT" and "--WINDOW-ID" run the saver).
std::uint8_t ParseSaverMode(const std::string& first);

// The window a screen-saver daemon gives the saver to draw in (XScreenSaver's
// conventions; one or two leading dashes alike): "--root" with $XSCREENSAVER_WINDOW set,
// the daemon's own window, with music; "--window-id N", a settings program's preview,
// without. The id is hex with 0x or decimal. Nothing when neither is given, or when
// --root is given without the variable: the saver then has its own full-screen window.
// An id that is no number fails with "'%s' is not a valid integer value".
struct TSaverHost {
  std::uint32_t Window = 0;
  bool Music = false;
};
std::optional<TSaverHost> FindSaverHost(const std::vector<std::string>& args, const char* XScreenSaverWindow);

}  // namespace quba
