#include "system/audio/limiter.h"

#include <algorithm>
#include <cmath>

namespace quba::audio {

void Limiter::process(float* samples, int frames, int channels, int rate) {
  const int count = frames * channels;
  if (count <= 0) return;
  float peak = 0.0f;
  for (int i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
  // The most gain this block may have without passing full scale.
  const float allowed = peak > 1.0f ? kCeiling / peak : 1.0f;
  if (allowed < gain_) {
    // Turned down at once, for the whole block: its loudest sample may be its first.
    gain_ = allowed;
    for (int i = 0; i < count; ++i) samples[i] *= gain_;
    return;
  }
  if (gain_ == 1.0f) return;
  // Back up along an exponential, block by block, never past what this block allows;
  // within the block the gain moves in a straight line, so the sound is not stepped.
  const float keep = std::exp(-float(frames) / (float(rate) * kReleaseSeconds));
  float target = std::min(allowed, 1.0f - (1.0f - gain_) * keep);
  if (1.0f - target < 1e-4f && allowed == 1.0f) target = 1.0f;
  const float from = gain_, step = (target - from) / float(frames);
  for (int f = 0; f < frames; ++f) {
    const float g = from + step * float(f + 1);
    for (int c = 0; c < channels; ++c) samples[f * channels + c] *= g;
  }
  gain_ = target;
}

}  // namespace quba::audio
