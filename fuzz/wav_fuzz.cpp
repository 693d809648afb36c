// Fuzz target for sound files read through libsndfile: the MCI waveaudio device (the
// bytes written to a file, opened, played for a moment and sought about) and the simple
// sound's RIFF image in memory (its RIFF size set to the input's length, as a caller's
// image tells its own). Any input opens or fails; none crashes, hangs or reads past its
// bytes. The sound goes to SDL's dummy driver.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system/audio/mmsystem.h"
#include "system/mci/mci.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("XDG_STATE_HOME", "/tmp/quba-wav-fuzz-state", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/quba-wav-fuzz-" + std::to_string(::getpid()) + ".wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  quba::MCIERROR error = 0;
  if (auto dev = quba::mci::open(quba::mci::DeviceKind::WaveAudio, path, error)) {
    quba::DWORD length = 0, position = 0;
    dev->length(length);
    dev->play(std::nullopt, 0);
    dev->seek(length / 2);
    dev->position(position);
    if (position > length + 1) std::abort();
    dev->stop();
  } else if (error == 0 || quba::mciGetErrorString(error).empty()) {
    std::abort();
  }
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
