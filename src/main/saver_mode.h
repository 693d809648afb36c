// The command-line parse of the main block.
#pragma once

#include <cstdint>
#include <string>

namespace quba {

// The mode that the first parameter (already upper-cased) selects: 0 change password,
// 1 preview, 2 configure, 3 run the saver. Only the leading characters count: "/A",
// "-A" or "A..." give 0, "/P", "-P", "P..." 1, "/C", "-C", "C..." and "" 2, anything
// else 3 (so "/S", "/X", "--ROOT" and "--WINDOW-ID" run the saver).
std::uint8_t ParseSaverMode(const std::string& first);

}  // namespace quba
