#include "system/audio/audio_module.h"

#include <cstdio>

#include "system/kernel/program_module.h"

namespace quba::audio {

const AudioModule* audio_module(std::string* error) {
  struct Loaded {
    const AudioModule* module = nullptr;
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded l;
    auto entry = reinterpret_cast<const AudioModule* (*)()>(
        kernel::program_module_symbol(kAudioModuleFile, kAudioModuleEntry, l.error));
    l.module = entry ? entry() : nullptr;
    if (l.module && l.module->size != sizeof(AudioModule)) {
      l.module = nullptr;
      l.error = std::string(kAudioModuleFile) + " belongs to another build of the program";
    }
    if (!l.module) std::fprintf(stderr, "quba: audio: no sound: %s\n", l.error.c_str());
    return l;
  }();
  if (!loaded.module && error) *error = loaded.error;
  return loaded.module;
}

}  // namespace quba::audio
