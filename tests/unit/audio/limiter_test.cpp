// The mixer's limiter on what two loud sources add up to, and on what one source gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "system/audio/limiter.h"
#include "system/audio/output.h"

namespace quba::audio {
namespace {

constexpr int kBlock = 512;

// Two full-scale sines of different pitch added for `seconds`, then one full-scale sine
// alone (left: 440 Hz, right: 660 Hz, both channels alike in the sum).
std::vector<float> Sum(double seconds, bool second) {
  std::vector<float> s;
  const int frames = int(seconds * kOutputRate);
  for (int f = 0; f < frames; ++f) {
    const double t = double(f) / kOutputRate;
    const float v = float(std::sin(2 * M_PI * 440 * t) + (second ? std::sin(2 * M_PI * 660 * t) : 0.0));
    s.push_back(v);
    s.push_back(v);
  }
  return s;
}

void Process(Limiter& limiter, std::vector<float>& s) {
  for (std::size_t at = 0; at < s.size(); at += kBlock * kOutputChannels)
    limiter.process(s.data() + at, int(std::min<std::size_t>(kBlock, (s.size() - at) / kOutputChannels)),
                    kOutputChannels, kOutputRate);
}

// Two full-scale sources together never reach full scale, and their sum is turned down,
// not cut: within each block every sample keeps its ratio to the sum, or that ratio moves
// in tiny even steps (the gain coming back up).
TEST(Limiter, TwoFullScaleSourcesAreTurnedDownNotClipped) {
  const std::vector<float> in = Sum(3, true);
  std::vector<float> out = in;
  Limiter limiter;
  Process(limiter, out);
  float peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, Limiter::kCeiling + 1e-6f);
  EXPECT_GT(peak, 0.9f) << "turned down no further than needed";
  double worst = 0;
  for (std::size_t i = 2; i < in.size(); i += 2) {
    if (std::fabs(in[i]) < 0.05f || std::fabs(in[i - 2]) < 0.05f) continue;  // ratio of near-zero samples
    worst = std::max(worst, std::fabs(double(out[i]) / in[i] - double(out[i - 2]) / in[i - 2]));
  }
  EXPECT_LT(worst, 1e-3) << "the gain jumps from one sample to the next";
  EXPECT_LT(limiter.gain(), 0.6f);
}

// One source within full scale passes bit for bit, before any loud sum and once the gain
// has come back after one.
TEST(Limiter, OneSourceWithinFullScalePassesUnchanged) {
  Limiter limiter;
  const std::vector<float> one = Sum(1, false);
  std::vector<float> out = one;
  out.push_back(-1.0f);  // the lowest 16-bit sample, exactly full scale
  out.push_back(1.0f);
  std::vector<float> expected = out;
  Process(limiter, out);
  EXPECT_EQ(out, expected);

  std::vector<float> loud = Sum(1, true);
  Process(limiter, loud);
  ASSERT_LT(limiter.gain(), 1.0f);
  std::vector<float> after = Sum(3, false);
  Process(limiter, after);
  EXPECT_EQ(limiter.gain(), 1.0f) << "the gain comes back within 3 s";
  std::vector<float> again = one;
  Process(limiter, again);
  EXPECT_EQ(again, one);
}

}  // namespace
}  // namespace quba::audio
