// quba_send_message WINDOW MESSAGE [WPARAM [LPARAM]]: sends a window message to a window
// of a running quba (its X11 id, decimal or 0x hex; numbers decimal, 0x hex or $hex), as
// another program would. Exit status 0 when it was sent, 1 when the display or the window
// could not be reached, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/messages.h"
#include "framework/sysutils.h"

namespace {
bool Number(const char* text, long long& out) {
  std::string s = text;
  if (!s.empty() && s[0] == '$') s = "0x" + s.substr(1);
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 0);
  return !s.empty() && end && *end == 0;
}
}  // namespace

int main(int argc, char** argv) {
  long long window = 0, msg = 0, wparam = 0, lparam = 0;
  if (argc < 3 || argc > 5 || !Number(argv[1], window) || !Number(argv[2], msg) ||
      (argc > 3 && !Number(argv[3], wparam)) || (argc > 4 && !Number(argv[4], lparam))) {
    std::fprintf(stderr, "usage: quba_send_message WINDOW MESSAGE [WPARAM [LPARAM]]\n");
    return 2;
  }
  return quba::SendExternalMessage(static_cast<unsigned long>(window), quba::UINT(msg),
                                   quba::WPARAM(wparam), quba::LPARAM(lparam))
             ? 0
             : 1;
}
