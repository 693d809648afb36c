// What the decoders' module exports: one table of its factories.
#include "system/codecs/codecs_module.h"

extern "C" __attribute__((visibility("default"))) const quba::codecs::ModuleEntry* quba_codecs_module() {
  static const quba::codecs::ModuleEntry entry{
      .size = sizeof(quba::codecs::ModuleEntry),
      .open_video_decoder = &quba::codecs::open_video_decoder,
      .open_audio_decoder = &quba::codecs::open_audio_decoder,
  };
  return &entry;
}
