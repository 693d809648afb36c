/*
 * Hands a WAV path to sndPlaySoundA.
 */
#include "simple_sound.h"

#include "system/audio/mmsystem.h"

namespace quba::test {

bool StartLoopingSimpleSound(const std::string& path) {
  // SND_LOOP needs SND_ASYNC; SND_NODEFAULT keeps a missing file silent.
  return sndPlaySoundA(path.c_str(), SND_ASYNC | SND_LOOP | SND_NODEFAULT) != 0;
}

}  // namespace quba::test
