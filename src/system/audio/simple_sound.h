// The sound of sndPlaySoundA: one whole sound file decoded into memory and played as a
// mixer voice at the wave-out volume, once or looping, until it ends or is stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/audio/engine.h"
#include "system/audio/voice_stream.h"

namespace quba::audio {

class SimpleSound final : public MixerSource {
 public:
  // Decodes a sound file (memory: a RIFF image `data` of unknown length read through its
  // own header). Null when libsndfile cannot read it.
  static std::unique_ptr<SimpleSound> load_file(Engine& engine, const std::string& path, bool loop);
  static std::unique_ptr<SimpleSound> load_memory(Engine& engine, const void* data, bool loop);
  ~SimpleSound() override;

  void mix(float* out, int frames, const MixLevels& levels) override;
  bool finished() const { return finished_; }

 private:
  SimpleSound(Engine& engine, int rate, std::vector<float> stereo, bool loop);

  Engine& engine_;
  std::vector<float> samples_;  // stereo frames at the file's rate
  VoiceStream stream_;
  bool loop_;
  bool finished_ = false;
};

}  // namespace quba::audio
