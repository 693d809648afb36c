// For end-to-end tests: writes a CUE/BIN image.
//   quba_make_cd_image DIR NAME audio TRACKS SECONDS_PER_TRACK
//   quba_make_cd_image DIR NAME data LABEL
// Prints the CUE sheet's path.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/cd_image.h"

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[3], "audio") == 0) {
    std::puts(quba::test::make_audio_cd(argv[1], argv[2], std::atoi(argv[4]), std::atof(argv[5])).c_str());
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[3], "data") == 0) {
    std::puts(quba::test::make_data_cd(argv[1], argv[2], argv[4]).c_str());
    return 0;
  }
  std::fputs("usage: quba_make_cd_image DIR NAME audio TRACKS SECONDS | DIR NAME data LABEL\n", stderr);
  return 2;
}
