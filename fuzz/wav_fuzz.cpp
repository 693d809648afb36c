// Fuzz target for sound files read through libsndfile: the MCI waveaudio device (the
// bytes written to a file, opened, played for a moment and sought about) and the simple
// sound's RIFF image in memory (its RIFF size set to the input's length, as a caller's
// image tells its own). Any input opens or fails; none crashes, hangs or reads past its
// bytes. The sound goes to SDL's dummy driver.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mci_fuzz.h"
#include "system/audio/mmsystem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("XDG_STATE_HOME", "/tmp/quba-wav-fuzz-state", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzMciDevice(quba::mci::DeviceKind::WaveAudio, ".wav", data, size);
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && size - 8 <= 0xFFFFFFFFu) {
    std::vector<std::uint8_t> image(data, data + size);
    const std::uint32_t riff = std::uint32_t(size - 8);
    std::memcpy(image.data() + 4, &riff, 4);
    quba::sndPlaySoundA(reinterpret_cast<const char*>(image.data()),
                        quba::SND_ASYNC | quba::SND_MEMORY);
    quba::sndPlaySoundA(nullptr, 0);
  }
  return 0;
}
