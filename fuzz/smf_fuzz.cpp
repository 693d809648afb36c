// Fuzz target for Standard MIDI Files (and RMID files around them) reaching the MCI
// sequencer: the bytes are written to a file and opened, and a file that opens is played
// for a moment and sought about. Any input opens or fails with an MCI error; none crashes
// or hangs. Needs the GM soundfont of the Debian package (or $QUBA_SOUNDFONT), loaded once
// before the first input (a large one takes seconds, which would count against the first
// input's time); the sound goes to SDL's dummy driver.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "system/audio/mmsystem.h"
#include "system/mci/mci.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("XDG_STATE_HOME", "/tmp/quba-smf-fuzz-state", 1);
  // Opening the MIDI-out device loads the synthesizer and its soundfont, which every
  // song opened later shares.
  quba::HMIDIOUT out = nullptr;
  if (quba::midiOutOpen(&out, 0, 0, 0, quba::CALLBACK_NULL) == quba::MMSYSERR_NOERROR) {
    quba::midiOutClose(out);
  } else {
    std::fprintf(stderr, "smf_fuzz: no MIDI synthesizer (no soundfont): songs will not open\n");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/quba-smf-fuzz-" + std::to_string(::getpid()) + ".mid";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  quba::MCIERROR error = 0;
  auto dev = quba::mci::open(quba::mci::DeviceKind::Sequencer, path, error);
  if (!dev) {
    if (error == 0 || quba::mciGetErrorString(error).empty()) std::abort();
    return 0;
  }
  quba::DWORD length = 0, position = 0;
  dev->length(length);
  dev->play(std::nullopt, 0);
  dev->seek(length / 2);
  dev->position(position);
  if (position > length + 1) std::abort();
  dev->stop();
  return 0;
}
