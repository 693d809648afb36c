// For end-to-end tests: writes a small dancer clip without a sound track, so a capture
// holds the music alone.   quba_silent_clip OUT.avi
#include <cstdio>

#include "support/tiny_avi.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quba_silent_clip OUT.avi\n", stderr);
    return 2;
  }
  quba::test::write_tiny_avi(argv[1], quba::test::numbered_clip(15, 32, 48, 0x00FF00FF, 1, 15));
  return 0;
}
