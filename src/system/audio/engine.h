// The mixer engine behind the multimedia calls (internal to src/system).
//
// One engine per process, created on first use: it reads the mixer volumes, opens the
// first output backend of its table that opens (sound card, else the null output), and
// from then on the output's thread pulls blocks of 512 stereo frames from render(), which
// adds every live MixerSource (a wave-out voice, the simple sound, the synthesizer) into
// the block with the device volumes as gains (a sum past full scale turned down by the
// limiter, never clipped). Every call of the layer and the mixing
// itself run under the engine's one lock; a source mixes, and posts its window messages,
// with that lock held, so messages come out in the order things happened.
// The volume file is the exception: volumes are read and written on the caller's thread
// with the engine lock released (MixerVolumes has a lock of its own), and the mixer takes
// the words from memory, so the output never waits on the disk.
// At program end (atexit) the output is stopped and everything is freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "system/audio/limiter.h"
#include "system/audio/mixer_volumes.h"
#include "system/audio/output.h"
#include "system/base/wintypes.h"

namespace quba::audio {

// Gains of the device volumes for one block.
struct MixLevels {
  StereoGain wave;   // wave-out device volume
  StereoGain synth;  // MIDI-out volume times the synthesizer's auxiliary volume
  StereoGain cd;     // CD audio's auxiliary volume
};

class MixerSource {
 public:
  virtual ~MixerSource() = default;
  // Adds `frames` interleaved stereo frames into `out`. Output thread, engine lock held.
  virtual void mix(float* out, int frames, const MixLevels& levels) = 0;
};

// Handles are ids from here up; smaller values are device numbers.
constexpr std::uintptr_t kFirstHandle = 0x10000;

class Synth;
class MidiSong;
class WaveVoice;
class SimpleSound;

class Engine {
 public:
  // The engine, started on first use. Null once the program has begun to exit.
  static std::shared_ptr<Engine> get();
  // Starts the engine, its output and its synthesizer on a thread of its own (once), so
  // that loading the audio module, opening the sound card and loading the soundfont run
  // beside whatever the caller does next. get() then gives the engine at once: only what
  // needs the output (has_sound_card) or the synthesizer (synth) waits for that part.
  static void start_in_background();
  // The background start holds the synthesizer's load until this is called (or for a
  // short while at most), so that it does not compete with the program's first paint.
  static void background_start_may_go_on();
  // Stops the output and frees every handle, voice and the synthesizer, as at program
  // end (the output's file is complete when it returns). The next get() starts afresh.
  static void shutdown();

  ~Engine();

  std::recursive_mutex& mutex() { return mutex_; }
  // True when a real output (a sound card) opened: there is a wave-out device. Waits for
  // the output to be opened (once, by the first caller or the background start).
  bool has_sound_card() {
    open_output();
    return sound_card_;
  }
  MixerVolumes& volumes() { return volumes_; }
  MixLevels levels() const;

  void add_source(MixerSource* source);
  void remove_source(MixerSource* source);

  // The MIDI-out synthesizer, started on first call; null without a usable soundfont.
  // The first call loads the soundfont: make it without holding the engine lock.
  Synth* synth();
  // The synthesizer for a song being opened, without the engine lock. While the
  // background start is still loading it, `song` is kept and attached when the load ends
  // (null returned, `pending` true); otherwise as synth().
  Synth* synth_for(MidiSong* song, bool& pending);
  // A pending song that goes before the load ends. Engine lock held.
  void forget_pending(MidiSong* song);

  // Output frames mixed so far: the stream's clock.
  uint64_t frames_rendered() const { return frames_rendered_; }
  // Mixes one block of every source: what the output thread calls for each block
  // (benchmarks call it directly on an engine whose output was shut down).
  void render(float* out, int frames);
  // Called after each mixed block, engine lock held (benchmarks, diagnostics).
  void set_render_observer(std::function<void(const float*, int)> observer);

  // Handle tables (wave_out.cpp, midi_out.cpp, simple_sound.cpp).
  std::map<std::uintptr_t, std::unique_ptr<WaveVoice>> wave_handles;
  std::map<std::uintptr_t, HWND> midi_handles;  // handle -> window to notify (0: none)
  std::unique_ptr<SimpleSound> simple_sound;
  std::uint64_t simple_sound_calls = 0;  // sndPlaySoundA calls so far: the latest one wins
  std::uintptr_t next_handle = kFirstHandle;

 private:
  Engine();
  void open_output();
  void start();  // opens the first output of the table that opens (open_output only)
  void stop_output();

  std::recursive_mutex mutex_;
  MixerVolumes volumes_;
  std::once_flag output_once_;  // the output is opened (or given up) once
  std::unique_ptr<Output> output_;
  bool sound_card_ = false;
  std::vector<MixerSource*> sources_;
  std::unique_ptr<Synth> synth_;
  bool synth_tried_ = false;
  std::vector<MidiSong*> pending_songs_;  // opened while the synthesizer loads
  std::mutex synth_load_mutex_;  // held while a soundfont loads (synth())
  std::atomic<uint64_t> frames_rendered_{0};
  std::function<void(const float*, int)> observer_;
  Limiter limiter_;  // render() only
};

// The volume calls of every device family: `check` tells whether `device` (a number or an
// open handle) names a device of the family; only then is the word read or written.
using DeviceCheck = MMRESULT (*)(Engine&, std::uintptr_t device);
MMRESULT read_volume(std::uintptr_t device, DeviceCheck check, VolumeId id, DWORD* volume);
MMRESULT write_volume(std::uintptr_t device, DeviceCheck check, VolumeId id, DWORD volume);

}  // namespace quba::audio
