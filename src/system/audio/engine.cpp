#include "system/audio/engine.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "system/audio/audio_module.h"
#include "system/audio/mmsystem.h"
#include "system/audio/simple_sound.h"
#include "system/audio/sound_servers.h"
#include "system/audio/synth.h"
#include "system/audio/wave_voice.h"
#include "system/base/message_poster.h"

#include <thread>

namespace quba::audio {
namespace {

// The sound card's output lives in a module, loaded here on first use: not at all where
// SDL would plainly find nothing to play on (its load and start are most of the sound
// layer's start, and a form that asks for the wave-out device count waits for them).
std::unique_ptr<Output> make_module_sdl_output(std::string& error) {
  if (sound_output_plainly_absent()) {
    error = "no sound card or sound server here";
    return nullptr;
  }
  const OutputModule* module = output_module(&error);
  return module ? module->make_sdl_output(pulse_plainly_absent()) : nullptr;
}
std::unique_ptr<Output> make_plain_null_output(std::string&) { return make_null_output(); }

// Output backends in order of preference. A backend that is not a sound card gives no
// wave-out device (a machine without a sound card) but still runs the stream's clock.
struct Backend {
  const char* name;
  std::unique_ptr<Output> (*make)(std::string& error);
  bool sound_card;
};
constexpr Backend kBackends[] = {
    {"sdl", &make_module_sdl_output, true},
    {"null", &make_plain_null_output, false},
};

std::mutex& slot_mutex() {
  static std::mutex m;
  return m;
}
std::mutex& start_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Engine>& slot() {
  static std::shared_ptr<Engine> engine;
  return engine;
}
bool g_exiting = false;

// The thread of start_in_background (never freed: it may still run when statics go),
// joined at exit before the engine is shut down.
std::thread* g_starter = nullptr;
std::mutex g_starter_mutex;
// True from start_in_background until its thread has opened the output and loaded the
// synthesizer: meanwhile get() leaves the output to that thread, and songs opened wait
// for its synthesizer instead of loading one.
std::atomic<bool> g_background_start_running{false};

// The background start loads the synthesizer only once the program has said that its
// first picture is up (mmBackgroundStartMayGoOn), or after kSynthHoldLimit: reading and
// building the soundfont beside the first paint slows that paint (both fill fresh memory).
// A caller that needs the synthesizer at once (a MIDI-out open) loads it itself meanwhile.
constexpr auto kSynthHoldLimit = std::chrono::milliseconds(400);
std::mutex g_hold_mutex;
std::condition_variable g_hold_cv;
bool g_hold_released = false;

void release_hold() {
  {
    std::lock_guard lock(g_hold_mutex);
    g_hold_released = true;
  }
  g_hold_cv.notify_all();
}

void wait_for_hold() {
  std::unique_lock lock(g_hold_mutex);
  g_hold_cv.wait_for(lock, kSynthHoldLimit, [] { return g_hold_released; });
}

void join_starter() {
  release_hold();  // an exit does not wait for the hold's limit
  std::lock_guard lock(g_starter_mutex);
  if (g_starter && g_starter->joinable() && g_starter->get_id() != std::this_thread::get_id())
    g_starter->join();
}

void shutdown_at_exit() {
  join_starter();
  Engine::shutdown();
  std::lock_guard lock(slot_mutex());
  g_exiting = true;
}

std::atomic<std::uintptr_t>& retired_slot() {
  static std::atomic<std::uintptr_t> v{0};
  return v;
}
std::uintptr_t retired_handles() { return retired_slot().load(); }
void note_retired_handles(std::uintptr_t next) {
  auto& v = retired_slot();
  std::uintptr_t cur = v.load();
  while (next > cur && !v.compare_exchange_weak(cur, next)) {
  }
}

}  // namespace

void Engine::background_start_may_go_on() { release_hold(); }

void Engine::start_in_background() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard lock(g_starter_mutex);
    g_background_start_running = true;
    g_starter = new std::thread([] {
      // The synthesizer too: its soundfont takes the longest of the sound layer's start.
      if (auto engine = Engine::get()) {
        engine->open_output();
        wait_for_hold();
        engine->synth();
      }
      // The start's passing memory (the soundfont's reading, the picture's decoding on
      // other threads) goes back to the system rather than waiting in the allocator.
      malloc_trim(0);
      g_background_start_running = false;
    });
    std::atexit(&join_starter);
  });
}

std::shared_ptr<Engine> Engine::get() {
  static const bool registered = [] {
    // Statics built before the exit handler is registered outlive it: our own slot, and
    // the message poster's state, which the output thread may use until the output stops
    // (message 0, WM_NULL, to no window is nothing).
    slot_mutex();
    start_mutex();
    slot();
    post_window_message(0, 0, 0, 0);
    std::atexit(&shutdown_at_exit);
    return true;
  }();
  (void)registered;
  {
    std::lock_guard lock(slot_mutex());
    if (g_exiting) return nullptr;
    if (slot()) return slot();
  }
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard start_lock(start_mutex());
    {
      std::lock_guard lock(slot_mutex());
      if (g_exiting) return nullptr;
      if (slot()) return slot();  // another thread started it meanwhile
    }
    engine.reset(new Engine());
    // Handle numbers go on from where the last engine of this process stopped, so a handle
    // kept from before a shutdown never names a voice of the new engine.
    engine->next_handle = std::max(kFirstHandle, retired_handles());
    std::lock_guard lock(slot_mutex());
    slot() = engine;
  }
  // The output's thread soon wants the engine's lock: no lock of ours is held while it
  // opens, so a caller holding an engine's lock never waits for it.
  if (!g_background_start_running) engine->open_output();
  return engine;
}

void Engine::shutdown() {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard lock(slot_mutex());
    engine = std::move(slot());
  }
  if (engine) {
    engine->stop_output();
    std::lock_guard lock(engine->mutex());
    note_retired_handles(engine->next_handle);
  }
}

Engine::Engine() : volumes_(MixerVolumes::default_path()) {}

Engine::~Engine() {
  stop_output();
  std::lock_guard lock(mutex_);
  simple_sound.reset();
  wave_handles.clear();
  midi_handles.clear();
  synth_.reset();
}

void Engine::open_output() {
  std::call_once(output_once_, [this] { start(); });
}

void Engine::start() {
  std::string skipped;
  for (const Backend& backend : kBackends) {
    std::string error;
    auto output = backend.make(error);
    if (output && output->open([this](float* out, int frames) { render(out, frames); }, error)) {
      if (!skipped.empty()) {
        std::fprintf(stderr, "quba: audio: %s; using the %s output%s\n", skipped.c_str(),
                     backend.name, backend.sound_card ? "" : " (no wave-out device)");
      }
      output_ = std::move(output);
      sound_card_ = backend.sound_card;
      return;
    }
    if (!skipped.empty()) skipped += "; ";
    skipped += std::string(backend.name) + " output skipped: " + error;
  }
  std::fprintf(stderr, "quba: audio: %s; no output at all\n", skipped.c_str());
}

void Engine::stop_output() {
  // An output still opening is waited for; one never opened is not opened now.
  std::call_once(output_once_, [] {});
  // Not under the engine lock: the output thread takes it for every block.
  if (output_) output_->close();
  // With the stream gone nothing will play the queued buffers: hand them back now, so
  // no caller waits forever for a buffer of its own.
  std::lock_guard lock(mutex_);
  for (auto& [handle, voice] : wave_handles) voice->reset();
}

MixLevels Engine::levels() const {
  MixLevels l;
  l.wave = gain_of(volumes_.cached(VolumeId::WaveOut));
  const StereoGain midi = gain_of(volumes_.cached(VolumeId::MidiOut));
  const StereoGain aux = gain_of(volumes_.cached(VolumeId::AuxSynth));
  l.synth = {midi.left * aux.left, midi.right * aux.right};
  l.cd = gain_of(volumes_.cached(VolumeId::AuxCd));
  return l;
}

void Engine::add_source(MixerSource* source) {
  std::lock_guard lock(mutex_);
  sources_.push_back(source);
}

void Engine::remove_source(MixerSource* source) {
  std::lock_guard lock(mutex_);
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

Synth* Engine::synth() {
  {
    std::lock_guard lock(mutex_);
    if (synth_tried_) return synth_.get();
  }
  // One load at a time: a caller arriving while another thread loads (the background
  // start) waits for that load instead of making a second one. Only callers that hold no
  // engine lock get here (the lock is taken after the synthesizer exists).
  std::lock_guard loading(synth_load_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (synth_tried_) return synth_.get();
  }
  // Loading a soundfont takes from milliseconds to a good part of a second: not under the
  // lock, which would hold up the output meanwhile.
  // The presets of the songs waiting for it are loaded with it.
  PresetNeeds needs;
  {
    std::lock_guard lock(mutex_);
    for (const MidiSong* song : pending_songs_) needs.add(song->needs_);
  }
  std::unique_ptr<Synth> synth;
  if (auto font = find_soundfont()) {
    std::string error;
    synth = Synth::create(*font, error, needs);
    if (!synth) std::fprintf(stderr, "quba: audio: synthesizer not started: %s\n", error.c_str());
  }
  std::lock_guard lock(mutex_);
  if (!synth_tried_) {  // another thread may have been quicker
    synth_tried_ = true;
    synth_ = std::move(synth);
    if (synth_) sources_.push_back(synth_.get());
    for (MidiSong* song : pending_songs_) song->attach(synth_.get());
    pending_songs_.clear();
  }
  return synth_.get();
}

Synth* Engine::synth_for(MidiSong* song, bool& pending) {
  pending = false;
  if (g_background_start_running) {
    std::lock_guard lock(mutex_);
    if (!synth_tried_) {
      pending_songs_.push_back(song);
      pending = true;
      return nullptr;
    }
    return synth_.get();
  }
  return synth();
}

void Engine::forget_pending(MidiSong* song) {
  pending_songs_.erase(std::remove(pending_songs_.begin(), pending_songs_.end(), song), pending_songs_.end());
}

void Engine::set_render_observer(std::function<void(const float*, int)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void Engine::render(float* out, int frames) {
  std::fill(out, out + size_t(frames) * kOutputChannels, 0.0f);
  std::lock_guard lock(mutex_);
  const MixLevels l = levels();
  // Sources join and leave only under the lock, never from inside a mix.
  for (MixerSource* source : sources_) source->mix(out, frames, l);
  for (int i = 0; i < frames * kOutputChannels; ++i)
    if (std::isnan(out[i])) out[i] = 0.0f;
  // Sources that add up past full scale are turned down, not clipped; what is still out
  // of range after that (an infinite sample) is cut.
  limiter_.process(out, frames, kOutputChannels, kOutputRate);
  for (int i = 0; i < frames * kOutputChannels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  frames_rendered_.fetch_add(uint64_t(frames));
  if (observer_) observer_(out, frames);
}

// The device check runs under the engine lock; the word is read or written after it is
// released, so a slow volume file never holds up the output thread's next block.
MMRESULT read_volume(std::uintptr_t device, DeviceCheck check, VolumeId id, DWORD* volume) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_NODRIVER;
  {
    std::lock_guard lock(e->mutex());
    if (MMRESULT r = check(*e, device); r != MMSYSERR_NOERROR) return r;
  }
  if (volume == nullptr) return MMSYSERR_INVALPARAM;
  *volume = e->volumes().get(id);
  return MMSYSERR_NOERROR;
}

MMRESULT write_volume(std::uintptr_t device, DeviceCheck check, VolumeId id, DWORD volume) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_NODRIVER;
  {
    std::lock_guard lock(e->mutex());
    if (MMRESULT r = check(*e, device); r != MMSYSERR_NOERROR) return r;
  }
  e->volumes().set(id, volume);
  return MMSYSERR_NOERROR;
}

}  // namespace quba::audio

namespace quba {
void mmPrepareEnvironment() { audio::skip_absent_session_bus(); }
void mmStartInBackground() { audio::Engine::start_in_background(); }
void mmBackgroundStartMayGoOn() { audio::Engine::background_start_may_go_on(); }
}  // namespace quba
