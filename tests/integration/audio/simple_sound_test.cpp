// The simple sound call: a WAV file or image played at the wave-out volume, and stopped.
#include <sys/stat.h>

#include "support/audio_capture.h"

namespace quba {
namespace {

using audio_test::CaptureDir;

// A RIFF WAVE image of 16-bit stereo 44.1 kHz frames at a constant level.
std::vector<char> wav_image(size_t frames, int16_t level) {
  std::vector<char> w(44 + frames * 4);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&w[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&w[at], &v, 2); };
  std::memcpy(&w[0], "RIFF", 4);
  put32(4, uint32_t(w.size() - 8));
  std::memcpy(&w[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, WAVE_FORMAT_PCM);
  put16(22, 2);
  put32(24, 44100);
  put32(28, 44100 * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(&w[36], "data", 4);
  put32(40, uint32_t(frames * 4));
  for (size_t i = 0; i < frames * 2; ++i) std::memcpy(&w[44 + 2 * i], &level, 2);
  return w;
}

size_t frames_at(const std::vector<float>& s, float level) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < s.size(); i += 2) n += s[i] == level && s[i + 1] == level;
  return n;
}

TEST(SndPlaySound, PlaysAFileOrImageAndStopsOnANullName) {
  CaptureDir capture;
  const std::string path = capture.dir() + "/ding.wav";
  const auto ding = wav_image(3000, 8192);
  std::ofstream(path, std::ios::binary).write(ding.data(), std::streamsize(ding.size()));
  EXPECT_TRUE(sndPlaySoundA(path.c_str(), SND_SYNC));  // returns when it has played
  const auto image = wav_image(2000, 4096);
  EXPECT_TRUE(sndPlaySoundA(image.data(), SND_SYNC | SND_MEMORY));
  EXPECT_FALSE(sndPlaySoundA((capture.dir() + "/missing.wav").c_str(), SND_ASYNC));

  // A long looping sound, cut off by the stop call.
  const auto hum = wav_image(1000, 2048);
  ASSERT_TRUE(sndPlaySoundA(hum.data(), SND_ASYNC | SND_MEMORY | SND_LOOP));
  EXPECT_FALSE(sndPlaySoundA(image.data(), SND_ASYNC | SND_MEMORY | SND_NOSTOP)) << "busy";
  ASSERT_TRUE(audio_test::wait_output_frames(5000));
  EXPECT_TRUE(sndPlaySoundA(nullptr, 0));
  ASSERT_TRUE(audio_test::wait_output_frames(10000));
  const auto marker = wav_image(500, 1024);
  EXPECT_TRUE(sndPlaySoundA(marker.data(), SND_SYNC | SND_MEMORY));

  const auto s = capture.finish();
  EXPECT_EQ(frames_at(s, 0.25f), 3000u);
  EXPECT_EQ(frames_at(s, 0.125f), 2000u);
  EXPECT_GE(frames_at(s, 0.0625f), 4000u) << "the loop repeated";
  EXPECT_EQ(frames_at(s, 0.03125f), 500u);
  // Nothing between the stop and the marker played 10,000 frames later.
  size_t last_hum = 0, first_marker = 0;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    if (s[i] == 0.0625f) last_hum = i / 2;
    if (s[i] == 0.03125f && first_marker == 0) first_marker = i / 2;
  }
  EXPECT_GE(first_marker, last_hum + 10000 - 512);
  for (size_t i = last_hum + 1; i < first_marker; ++i) ASSERT_EQ(s[2 * i], 0.0f) << i;
}

// A name that is no regular file (a FIFO nobody writes) is refused at once: the file is
// opened through the file layer, never waited on (nor with the engine's lock held, which
// would stop every other sound).
TEST(SndPlaySound, AFifoIsRefusedWithoutWaiting) {
  CaptureDir capture;
  const std::string fifo = capture.dir() + "/pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(sndPlaySoundA(fifo.c_str(), SND_SYNC));
  EXPECT_FALSE(sndPlaySoundA(fifo.c_str(), SND_ASYNC));
}

}  // namespace
}  // namespace quba
