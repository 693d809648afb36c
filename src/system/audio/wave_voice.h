// One open wave-out handle: a voice of the mixer with its queue of written buffers.
// Buffers are decoded a little ahead of the play position and handed back, in the order
// they were written, once every frame of theirs has been played (or at reset).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "system/audio/engine.h"
#include "system/audio/mmsystem.h"
#include "system/audio/voice_stream.h"
#include "system/audio/wave_format.h"

namespace quba::audio {

class WaveVoice final : public MixerSource {
 public:
  // window 0: no messages (CALLBACK_NULL); the caller polls WHDR_DONE.
  WaveVoice(Engine& engine, std::uintptr_t handle, const SourceFormat& format, HWND window);
  ~WaveVoice() override;

  void mix(float* out, int frames, const MixLevels& levels) override;

  void write(WAVEHDR* header);
  void pause() { paused_ = true; }
  void restart() { paused_ = false; }
  // Hands every queued buffer back at once and forgets the position.
  void reset();
  bool has_queued() const { return !queue_.empty(); }
  HWND window() const { return window_; }
  // Output frames of this voice's sound mixed so far since open or reset.
  int64_t played_frames() const { return stream_.position(); }

  // Mixes as if the output pulled `frames` for this voice alone (benchmarks).
  void mix_alone(float* out, int frames, const MixLevels& levels) { mix(out, frames, levels); }

 private:
  struct Queued {
    WAVEHDR* header;
    int64_t end;  // input frame just after the buffer's last frame
  };
  void feed(int64_t wanted);
  void retire();
  void hand_back(WAVEHDR* header);

  Engine& engine_;
  std::uintptr_t handle_;
  SourceFormat format_;
  HWND window_;
  VoiceStream stream_;
  bool paused_ = false;
  std::deque<Queued> queue_;
  size_t feed_index_ = 0;   // queue entry being decoded
  size_t feed_offset_ = 0;  // bytes of it decoded
  int64_t written_end_ = 0;
  std::vector<float> scratch_;
};

}  // namespace quba::audio
