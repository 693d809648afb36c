// Output backends: where the mixed stream goes. Each backend is one file exporting one
// factory; the engine walks a short table of them in order of preference (engine.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quba::audio {

constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kOutputBlockFrames = 512;  // frames asked of the mixer per pull (11.6 ms)

class Output {
 public:
  // Fills `frames` interleaved stereo float frames (overwrites `out`).
  using Render = std::function<void(float* out, int frames)>;

  virtual ~Output() = default;
  // Opens the output and starts pulling from `render` on a thread of the backend.
  // False with a short reason in `error` when the output cannot be opened.
  virtual bool open(Render render, std::string& error) = 0;
  // Stops pulling; once it returns, `render` is not called again. Idempotent.
  virtual void close() = 0;
};

// The sound card: SDL2's audio subsystem with whatever driver SDL chooses
// (SDL_AUDIODRIVER selects one; tests use "disk"). Unless SDL_AUDIODRIVER is set, SDL's
// PulseAudio driver is left out of its probe when `skip_pulse` (no such server runs).
std::unique_ptr<Output> make_sdl_output(bool skip_pulse);  // in the output module (audio_module.h)
// No sound card: pulls the mixer at the real-time pace and discards the samples, so that
// everything that depends on the stream's clock still advances.
std::unique_ptr<Output> make_null_output();

}  // namespace quba::audio
