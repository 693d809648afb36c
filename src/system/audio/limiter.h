// The mixer's limiter: the sum of the sources may go past full scale (two loud sounds at
// once); rather than clip it, the limiter turns the whole block down so that its peak
// stays below full scale, and turns it up again smoothly once the sum is back in range.
// A mix that never goes past full scale passes unchanged, bit for bit.
#pragma once

namespace quba::audio {

class Limiter {
 public:
  // The peak a block that went past full scale is turned down to.
  static constexpr float kCeiling = 0.98f;
  // How fast the gain comes back: the remaining reduction falls to 1/e in this time.
  static constexpr float kReleaseSeconds = 0.25f;

  // Applies the gain to `frames` interleaved frames of `channels` channels at `rate`.
  void process(float* samples, int frames, int channels, int rate);
  // The gain at the end of the last block (1: none).
  float gain() const { return gain_; }

 private:
  float gain_ = 1.0f;
};

}  // namespace quba::audio
