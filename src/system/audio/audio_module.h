// The audio layer's modules: everything of the layer that needs SDL2, FluidSynth or
// libsndfile, so that those libraries (and PulseAudio, JACK, GLib and the rest they pull
// in) are loaded when the sound layer first starts, not before main. In run mode that is
// the sound layer's background start (mmStartInBackground), which loads the output's
// module first (what the wave-out device count waits for) and the other after it.
//
// - quba-audio-output.so: the SDL output's factory.
// - quba-audio.so: the FluidSynth and libsndfile calls the layer makes, typed from the
//   libraries' own headers.
//
// Internal to src/system.
#pragma once

#include <fluidsynth.h>
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "system/audio/output.h"

namespace quba::audio {

struct OutputModule {
  // sizeof(OutputModule) in the module's build: a module of another build is refused.
  std::size_t size;
  std::unique_ptr<Output> (*make_sdl_output)(bool skip_pulse);
};

struct AudioModule {
  // sizeof(AudioModule) in the module's build: a module of another build is refused.
  std::size_t size;

  // FluidSynth
  decltype(&::fluid_set_log_function) fluid_set_log_function;
  decltype(&::new_fluid_settings) new_fluid_settings;
  decltype(&::delete_fluid_settings) delete_fluid_settings;
  decltype(&::fluid_settings_setint) fluid_settings_setint;
  decltype(&::fluid_settings_setnum) fluid_settings_setnum;
  decltype(&::new_fluid_synth) new_fluid_synth;
  decltype(&::delete_fluid_synth) delete_fluid_synth;
  decltype(&::fluid_synth_sfload) fluid_synth_sfload;
  decltype(&::new_fluid_defsfloader) new_fluid_defsfloader;
  decltype(&::fluid_sfloader_set_callbacks) fluid_sfloader_set_callbacks;
  decltype(&::fluid_synth_add_sfloader) fluid_synth_add_sfloader;
  decltype(&::fluid_synth_sfcount) fluid_synth_sfcount;
  decltype(&::fluid_synth_get_sfont) fluid_synth_get_sfont;
  decltype(&::fluid_sfont_iteration_start) fluid_sfont_iteration_start;
  decltype(&::fluid_sfont_iteration_next) fluid_sfont_iteration_next;
  decltype(&::fluid_synth_write_float) fluid_synth_write_float;
  decltype(&::fluid_synth_noteon) fluid_synth_noteon;
  decltype(&::fluid_synth_noteoff) fluid_synth_noteoff;
  decltype(&::fluid_synth_key_pressure) fluid_synth_key_pressure;
  decltype(&::fluid_synth_cc) fluid_synth_cc;
  decltype(&::fluid_synth_program_change) fluid_synth_program_change;
  decltype(&::fluid_synth_channel_pressure) fluid_synth_channel_pressure;
  decltype(&::fluid_synth_pitch_bend) fluid_synth_pitch_bend;
  decltype(&::fluid_synth_all_notes_off) fluid_synth_all_notes_off;
  decltype(&::fluid_synth_get_active_voice_count) fluid_synth_get_active_voice_count;
  decltype(&::new_fluid_player) new_fluid_player;
  decltype(&::delete_fluid_player) delete_fluid_player;
  decltype(&::fluid_player_add_mem) fluid_player_add_mem;
  decltype(&::fluid_player_play) fluid_player_play;
  decltype(&::fluid_player_stop) fluid_player_stop;
  decltype(&::fluid_player_seek) fluid_player_seek;
  decltype(&::fluid_player_get_current_tick) fluid_player_get_current_tick;

  // libsndfile
  decltype(&::sf_open_virtual) sf_open_virtual;
  decltype(&::sf_readf_float) sf_readf_float;
  decltype(&::sf_close) sf_close;
};

// Where a seek of libsndfile's virtual I/O lands in a file of `size` bytes, from `pos`:
// within [0, size] whatever the offset (a header's 64-bit size cannot overflow the sum).
inline sf_count_t sound_file_seek(sf_count_t pos, sf_count_t offset, int whence, sf_count_t size) {
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos : size;
  sf_count_t p = 0;
  if (__builtin_add_overflow(base, offset, &p)) p = offset < 0 ? 0 : size;
  return std::clamp<sf_count_t>(p, 0, size);
}

constexpr const char* kOutputModuleFile = "quba-audio-output.so";
constexpr const char* kOutputModuleEntry = "quba_audio_output_module";
constexpr const char* kAudioModuleFile = "quba-audio.so";
constexpr const char* kAudioModuleEntry = "quba_audio_module";

// Each module, loaded on its first call (from any thread; a second caller waits for the
// first); null when it cannot be had, the reason said once on stderr and kept in `error`.
const OutputModule* output_module(std::string* error = nullptr);
const AudioModule* audio_module(std::string* error = nullptr);

}  // namespace quba::audio
