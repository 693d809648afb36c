// Fuzz target for Standard MIDI Files (and RMID files around them) reaching the MCI
// sequencer: the bytes are written to a file and opened, and a file that opens is played
// for a moment and sought about. Any input opens or fails with an MCI error; none crashes
// or hangs. Needs the GM soundfont of the Debian package (or $QUBA_SOUNDFONT), loaded once
// before the first input (a large one takes seconds, which would count against the first
// input's time); the sound goes to SDL's dummy driver.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>

#include "mci_fuzz.h"
#include "system/audio/mmsystem.h"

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
  FuzzMciDevice(quba::mci::DeviceKind::Sequencer, ".mid", data, size);
  return 0;
}
