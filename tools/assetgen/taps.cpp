#include "assetgen/taps.h"

#include <algorithm>
#include <cmath>

namespace quba::assets {

std::vector<int16_t> RenderTaps(const std::vector<Tap>& taps, int64_t length, int sampleRate) {
  std::vector<float> mix(size_t(length), 0.0f);
  uint32_t noise = 0x2545F491u;
  const float pi2 = 6.2831853f;
  for (const Tap& tap : taps) {
    // A wooden knock: a noise click, a ringing mid tone and a low thump, each decaying.
    const float knock = tap.voice == 0 ? 1250.0f : 1480.0f;
    const float thump = tap.heavy ? 95.0f : 150.0f;
    const float gain = tap.heavy ? 0.85f : 0.6f;
    const int n = kTapSamples * sampleRate / 22050;
    for (int i = 0; i < n && tap.onset + i < length; ++i) {
      if (tap.onset + i < 0) continue;
      const float t = float(i) / float(sampleRate);
      noise = noise * 1664525u + 1013904223u;
      const float white = float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 23);
      float v = 0.55f * white * std::exp(-t / 0.004f) +
                0.45f * std::cos(pi2 * knock * t) * std::exp(-t / 0.012f) +
                0.6f * std::cos(pi2 * thump * t) * std::exp(-t / (tap.heavy ? 0.03f : 0.02f));
      // Fade the tail to exact silence by the tap's end.
      const float tail = float(n - i) / float(n);
      v *= std::min(1.0f, tail * 6.0f);
      if (i == 0) v = 1.0f;  // the attack
      mix[size_t(tap.onset + i)] += gain * v;
    }
  }
  std::vector<int16_t> out(mix.size());
  for (size_t i = 0; i < mix.size(); ++i)
    out[i] = int16_t(std::lround(std::clamp(mix[i], -1.0f, 1.0f) * 30000.0f));
  return out;
}

}  // namespace quba::assets
