// The clip's sound track: short synthesised foot taps on an otherwise silent track.
#pragma once

#include <cstdint>
#include <vector>

namespace quba::assets {

struct Tap {
  int64_t onset = 0;  // first sample of the tap
  int voice = 0;      // 0 or 1: the two feet sound a little different
  bool heavy = false; // a louder, lower stamp
};

inline constexpr int kTapSamples = 2000;  // length of one tap at 22050 Hz, about 91 ms

// Mono 16-bit samples: silence (exact zeros) with each tap mixed in from its onset.
// The first sample of every tap is its loudest attack, so an onset is where the track
// leaves silence.
std::vector<int16_t> RenderTaps(const std::vector<Tap>& taps, int64_t length, int sampleRate);

}  // namespace quba::assets
