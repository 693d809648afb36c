// The sound of one mixer voice: stereo float frames at the source's rate go in, frames at
// the output rate come out. Equal rates pass through untouched; other rates go through a
// windowed-sinc resampler (Kaiser window, 32 taps or more, band-limited to the lower of
// the two Nyquist frequencies), so that a 22.05 kHz clip sounds as it should.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quba::audio {

struct SincKernel;

class VoiceStream {
 public:
  explicit VoiceStream(int source_rate);
  ~VoiceStream();

  int source_rate() const { return rate_; }
  // Input frames pushed so far (the input timeline's end).
  int64_t input_end() const { return end_; }
  // Input frame the output has reached: everything before it has been played.
  int64_t position() const { return ipos_; }
  // Input frame up to which input is wanted to render `frames` more output frames.
  int64_t input_wanted(int frames) const;

  void push(const float* stereo, size_t frames);
  // Adds up to `frames` output frames, scaled by the gains, into `out` (interleaved
  // stereo); stops where the input ends (look-ahead past the end reads silence).
  // Returns the frames rendered.
  int render(float* out, int frames, float gain_left, float gain_right);
  // Forgets all input; the timelines restart at 0.
  void clear();

 private:
  float at(int64_t frame, int channel) const;
  void trim();

  int rate_;
  std::shared_ptr<const SincKernel> kernel_;  // null: rates equal, pass through
  std::vector<float> fifo_;  // stereo frames from base_ to end_
  int64_t base_ = 0;
  int64_t end_ = 0;
  int64_t ipos_ = 0;  // read position: ipos_ + num_ / output rate
  int64_t num_ = 0;
  std::vector<float> coef_;
};

}  // namespace quba::audio
