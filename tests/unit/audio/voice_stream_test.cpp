// Rate conversion of a voice: exact at the output rate, clean tones at other rates, and
// no aliases when the source holds more than the output can carry.
#include "system/audio/voice_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quba::audio {
namespace {

std::vector<float> tone(int rate, double hz, size_t frames, float level = 0.5f) {
  std::vector<float> v(2 * frames);
  for (size_t i = 0; i < frames; ++i) v[2 * i] = v[2 * i + 1] = level * float(std::sin(2 * M_PI * hz * i / rate));
  return v;
}

std::vector<float> convert(int rate, const std::vector<float>& in) {
  VoiceStream s(rate);
  s.push(in.data(), in.size() / 2);
  std::vector<float> out;
  std::vector<float> block(1024);
  for (;;) {
    std::fill(block.begin(), block.end(), 0.0f);
    const int n = s.render(block.data(), 512, 1.0f, 1.0f);
    out.insert(out.end(), block.begin(), block.begin() + 2 * n);
    if (n < 512) break;
  }
  return out;
}

// Power of the left channel at `hz` relative to the whole signal's power, in dB.
double share_db(const std::vector<float>& s, double hz, size_t from, size_t to) {
  double re = 0, im = 0, total = 0;
  for (size_t i = from; i < to; ++i) {
    const double x = s[2 * i];
    re += x * std::cos(2 * M_PI * hz * i / 44100);
    im += x * std::sin(2 * M_PI * hz * i / 44100);
    total += x * x;
  }
  const double at = 2 * (re * re + im * im) / double(to - from);
  return 10 * std::log10(at / total);
}

TEST(VoiceStream, OutputRatePassesThroughExactly) {
  const auto in = tone(44100, 440, 1000);
  const auto out = convert(44100, in);
  EXPECT_EQ(out, in);
}

TEST(VoiceStream, TonesKeepPitchLevelAndLengthAtEveryRate) {
  for (int rate : {8000, 11025, 22050, 32000, 48000, 96000}) {
    const size_t frames = size_t(rate);  // one second
    const auto out = convert(rate, tone(rate, 1000, frames));
    EXPECT_NEAR(double(out.size() / 2), 44100.0, 64.0) << rate;
    EXPECT_GT(share_db(out, 1000, 2000, 42000), -0.05) << rate << ": all the power stays in the tone";
    float peak = 0;
    for (size_t i = 4000; i < 40000; ++i) peak = std::max(peak, std::fabs(out[2 * i]));
    EXPECT_NEAR(peak, 0.5f, 0.01f) << rate;
  }
}

TEST(VoiceStream, ContentAboveTheOutputBandIsRemovedNotFolded) {
  // 30 kHz at 96 kHz would fold to 14.1 kHz in a resampler without a low-pass.
  const auto out = convert(96000, tone(96000, 30000, 96000));
  double energy = 0;
  for (size_t i = 2000; i < 42000; ++i) energy += double(out[2 * i]) * out[2 * i];
  const double rms_db = 10 * std::log10(energy / 40000 / (0.5 * 0.25));
  EXPECT_LT(rms_db, -60.0) << "what is left of the tone, relative to its level";
}

}  // namespace
}  // namespace quba::audio
