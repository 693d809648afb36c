// What the audio layer's quba-audio-output.so exports: the SDL output's factory
// (audio_module.h).
#include "system/audio/audio_module.h"

extern "C" __attribute__((visibility("default"))) const quba::audio::OutputModule* quba_audio_output_module() {
  static const quba::audio::OutputModule table{
      .size = sizeof(quba::audio::OutputModule),
      .make_sdl_output = &quba::audio::make_sdl_output,
  };
  return &table;
}
