// What the audio layer's quba-audio.so exports: one table of the FluidSynth and libsndfile
// calls of the layer (audio_module.h).
#include "system/audio/audio_module.h"

// Hands out the address of one constant table of function pointers, so that code holding the table
// can call FluidSynth and libsndfile through it without naming their symbols itself. C linkage
// keeps the function's name unmangled, so it can be looked up by that plain name, and default
// visibility exports it even in a build that hides symbols. The call starts nothing in either
// library.
extern "C" __attribute__((visibility("default"))) const quba::audio::AudioModule* quba_audio_module() {
  // Designated initializers must follow the order in which AudioModule declares its members, and a
  // pointer member left out here without a default of its own would be null. `size` is the
  // struct's size as this module was compiled, which a reader can compare with its own.
  static const quba::audio::AudioModule table{
      .size = sizeof(quba::audio::AudioModule),
      .fluid_set_log_function = &::fluid_set_log_function,
      .new_fluid_settings = &::new_fluid_settings,
      .delete_fluid_settings = &::delete_fluid_settings,
      .fluid_settings_setint = &::fluid_settings_setint,
      .fluid_settings_setnum = &::fluid_settings_setnum,
      .new_fluid_synth = &::new_fluid_synth,
      .delete_fluid_synth = &::delete_fluid_synth,
      .fluid_synth_sfload = &::fluid_synth_sfload,
      .new_fluid_defsfloader = &::new_fluid_defsfloader,
      .fluid_sfloader_set_callbacks = &::fluid_sfloader_set_callbacks,
      .fluid_synth_add_sfloader = &::fluid_synth_add_sfloader,
      .fluid_synth_sfcount = &::fluid_synth_sfcount,
      .fluid_synth_get_sfont = &::fluid_synth_get_sfont,
      .fluid_sfont_iteration_start = &::fluid_sfont_iteration_start,
      .fluid_sfont_iteration_next = &::fluid_sfont_iteration_next,
      .fluid_synth_write_float = &::fluid_synth_write_float,
      .fluid_synth_noteon = &::fluid_synth_noteon,
      .fluid_synth_noteoff = &::fluid_synth_noteoff,
      .fluid_synth_key_pressure = &::fluid_synth_key_pressure,
      .fluid_synth_cc = &::fluid_synth_cc,
      .fluid_synth_program_change = &::fluid_synth_program_change,
      .fluid_synth_channel_pressure = &::fluid_synth_channel_pressure,
      .fluid_synth_pitch_bend = &::fluid_synth_pitch_bend,
      .fluid_synth_all_notes_off = &::fluid_synth_all_notes_off,
      .fluid_synth_get_active_voice_count = &::fluid_synth_get_active_voice_count,
      .new_fluid_player = &::new_fluid_player,
      .delete_fluid_player = &::delete_fluid_player,
      .fluid_player_add_mem = &::fluid_player_add_mem,
      .fluid_player_play = &::fluid_player_play,
      .fluid_player_stop = &::fluid_player_stop,
      .fluid_player_seek = &::fluid_player_seek,
      .fluid_player_get_current_tick = &::fluid_player_get_current_tick,
      .sf_open_virtual = &::sf_open_virtual,
      .sf_readf_float = &::sf_readf_float,
      .sf_close = &::sf_close,
  };
  // The table has static storage: every call returns the same address, and the caller must not
  // free it or use it after the module is unloaded.
  return &table;
}
