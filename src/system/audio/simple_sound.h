// The sound of sndPlaySoundA: one whole sound file decoded into memory and played as a
// mixer voice at the wave-out volume, once or looping, until it ends or is stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/audio/engine.h"
#include "system/audio/voice_stream.h"

namespace quba::audio {

class SimpleSound final : public MixerSource {
 public:
  // A decoded sound: stereo frames at `rate`.
  struct Samples {
    int rate = 0;
    std::vector<float> stereo;
  };
  // Decodes a sound file (memory: a RIFF image `data` of unknown length read through its
  // own header), without the engine: its lock is not held while the file is read, so the
  // mixer never waits on the disk. Nothing when libsndfile cannot read it.
  static std::optional<Samples> read_file(const std::string& path);
  static std::optional<Samples> read_memory(const void* data);
  // Plays the samples from now on, once or looping.
  SimpleSound(Engine& engine, Samples samples, bool loop);
  ~SimpleSound() override;

  void mix(float* out, int frames, const MixLevels& levels) override;
  bool finished() const { return finished_; }

 private:
  Engine& engine_;
  std::vector<float> samples_;  // stereo frames at the file's rate
  VoiceStream stream_;
  bool loop_;
  bool finished_ = false;
};

}  // namespace quba::audio
