// The player's sound track heard through the real audio layer: SDL's disk driver captures
// what the mixer put out (44.1 kHz float stereo, paced to real time), while the player
// runs on a form under the test program's own Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "support/player_fixture.h"
#include "support/audio_capture.h"
#include "aviplay/aviplay_audio.h"
#include "aviplay/avifile/avifile.h"
#include "simple_sound.h"
#include "sound_clip.h"
#include "system/audio/engine.h"

namespace quba::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kOut = 44100;        // output frames a second
constexpr int kPerFrame = 2 * 1470;  // output frames of one video frame of sound

// A private folder per test, the sound captured at the pace of real time.
class CaptureDir : public audio_test::CaptureDir {
 public:
  CaptureDir() : audio_test::CaptureDir("disk", audio_test::Pace::RealTime) {}
};

class TSoundPlayer : public TTestPlayer {
 public:
  using TTestPlayer::TTestPlayer;
  TAudioPlay& Audio() { return *FAudio; }
};

// The frame the player had just moved to, and when (seconds after Play).
struct Shown {
  int frame;
  double seconds;
};

struct Capture {
  std::vector<float> left;  // the captured left channel
  std::vector<Shown> shown;
  double start = 0;         // output position when Play was called
  double rate = 0;          // output frames per second of wall time, as measured
  bool device_opened = false;
};

// Runs of one frame's level in a level track: (frame, output frames), transitions left out.
std::vector<std::pair<int, int>> LevelRuns(const std::vector<float>& s) {
  std::vector<std::pair<int, int>> runs;
  for (float v : s) {
    const int k = std::fabs(v) < 0.009f ? -1 : FrameOfLevel(v);
    if (!runs.empty() && runs.back().first == k) {
      ++runs.back().second;
    } else {
      runs.push_back({k, 1});
    }
  }
  std::vector<std::pair<int, int>> kept;
  for (const auto& r : runs) {
    if (r.first < 0 || r.second < 64) continue;
    if (!kept.empty() && kept.back().first == r.first) {
      kept.back().second += r.second;
    } else {
      kept.push_back(r);
    }
  }
  return kept;
}

// Output positions where sound begins after at least `quiet` silent frames.
std::vector<std::size_t> Onsets(const std::vector<float>& s, float threshold = 0.05f,
                                std::size_t quiet = 2000) {
  std::vector<std::size_t> onsets;
  std::size_t silent = quiet;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) >= threshold) {
      if (silent >= quiet) onsets.push_back(i);
      silent = 0;
    } else if (std::fabs(s[i]) < 0.002f) {
      ++silent;
    }
  }
  return onsets;
}

class SoundTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("SDL_DISKAUDIODELAY");  // paced: the sound runs beside the picture in time
    ::setenv("QUBA_ERROR_LOG", (capture_.dir() + "/errors").c_str(), 1);
    form_ = std::make_unique<TPictureForm>(nullptr, 160, 120);
    player_ = new TSoundPlayer(form_.get());
    player_->SetParent(form_.get());
    player_->OnStop = [this](TObject*) { ++stops_; };
    form_->Show();
    Pump();
  }
  void TearDown() override {
    form_.reset();
    Pump();
    EXPECT_EQ(TAudioPlay::LiveBuffers(), 0) << "every buffer freed";
  }

  std::string Clip(const SoundClip& c) {
    const std::string path = capture_.dir() + "/clip" + std::to_string(clips_++) + ".avi";
    WriteSoundClip(path, c);
    return path;
  }
  void Open(const std::string& path) {
    player_->SetFileName(path);
    ASSERT_TRUE(player_->Opened());
  }

  // Plays and pumps until the playback has stopped (or `limit` passed) and every buffer
  // came back; `during` runs at every pump step. Ends the output and returns the capture.
  Capture Run(WORD from, WORD to, int count, std::chrono::milliseconds limit,
              const std::function<void(Capture&)>& during = nullptr) {
    Capture c;
    auto engine = audio::Engine::get();
    const int stops = stops_;
    const auto t0 = Clock::now();
    const double p0 = double(engine->frames_rendered());
    player_->Play(from, to, count);
    // The output clock against the wall clock (the disk driver's pacing is not exactly
    // real time: the sound drifts from the picture as a real device's clock would).
    std::vector<std::pair<double, double>> clock;
    std::vector<std::pair<int, double>> frames;  // (frame, seconds since Play)
    int last = -1;
    PumpUntil(
        [&] {
          const double t = std::chrono::duration<double>(Clock::now() - t0).count();
          clock.push_back({t, double(engine->frames_rendered())});
          if (player_->FCurrentFrame != last) {
            last = player_->FCurrentFrame;
            frames.push_back({last, t});
          }
          c.device_opened |= player_->Audio().DeviceOpen();
          if (during) during(c);
          return stops_ > stops && player_->Audio().BuffersOut() == 0;
        },
        limit);
    if (stops_ == stops) player_->Stop();
    PumpUntil([&] { return player_->Audio().BuffersOut() == 0; });
    // Rate by least squares over the run; the start from the first sample.
    double st = 0, sp = 0, stt = 0, stp = 0;
    for (const auto& [t, p] : clock) st += t, sp += p, stt += t * t, stp += t * p;
    const double n = double(clock.size());
    const double rate = n > 1 && (n * stt - st * st) > 0 ? (n * stp - st * sp) / (n * stt - st * st) : kOut;
    c.start = p0;
    c.rate = rate;
    for (const auto& [k, t] : frames) c.shown.push_back({k, t});
    const std::vector<float> all = capture_.finish();
    for (std::size_t i = 0; i < all.size(); i += 2) c.left.push_back(all[i]);
    return c;
  }

  CaptureDir capture_;
  std::unique_ptr<TPictureForm> form_;
  TSoundPlayer* player_ = nullptr;  // owned by the form
  int stops_ = 0;
  int clips_ = 0;
};

SoundClip LevelClip(int frames, int sound_frames) {
  SoundClip c;
  c.frames = frames;
  c.sound = LevelTrack(sound_frames);
  return c;
}

TEST_F(SoundTrack, OnePassPlaysTheSoundOfFromFrameUpToTheBeginningOfToFrame) {
  Open(Clip(LevelClip(10, 10)));
  const Capture c = Run(1, 9, 1, std::chrono::milliseconds(5000));
  const auto runs = LevelRuns(c.left);
  ASSERT_EQ(runs.size(), 8u) << "frames 1 to 8, nothing of frame 0 or of the last frame 9";
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(runs[std::size_t(i)].first, i + 1);
    EXPECT_NEAR(runs[std::size_t(i)].second, kPerFrame, 40) << "frame " << i + 1 << " whole, once";
  }
  const std::size_t first = Onsets(c.left, 0.009f).at(0);
  EXPECT_LT(double(first) - c.start, 0.05 * kOut) << "the sound starts with the picture";
}

TEST_F(SoundTrack, TheClipsSoundCutsOffASimpleSoundStillPlaying) {
  // A WAV of one steady level (what a level track holds for frame 20), looping.
  const std::string wav = capture_.dir() + "/loop.wav";
  {
    std::vector<std::uint8_t> data;  // one second
    for (int i = 0; i < 22050; ++i) {
      const std::uint16_t v = std::uint16_t(LevelOf(20));
      data.push_back(std::uint8_t(v));
      data.push_back(std::uint8_t(v >> 8));
    }
    avi_writer::RiffWriter fmt;  // PCM, mono, 22050 Hz, 16 bits
    fmt.u16(1);
    fmt.u16(1);
    fmt.u32(22050);
    fmt.u32(44100);
    fmt.u16(2);
    fmt.u16(16);
    avi_writer::RiffWriter w;
    const std::size_t riff = w.open("RIFF", "WAVE");
    w.chunk(avi_writer::fcc("fmt "), fmt.b);
    w.chunk(avi_writer::fcc("data"), data);
    w.close(riff);
    ASSERT_TRUE(write_bytes(wav, w.b));
  }
  Open(Clip(LevelClip(10, 10)));
  ASSERT_TRUE(StartLoopingSimpleSound(wav));
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  const Capture c = Run(1, 9, 1, std::chrono::milliseconds(5000));
  std::vector<int> heard;
  for (const auto& r : LevelRuns(c.left)) heard.push_back(r.first);
  EXPECT_EQ(heard, (std::vector<int>{20, 1, 2, 3, 4, 5, 6, 7, 8}))
      << "the simple sound until the clip's sound starts, then the clip's alone";
}

TEST_F(SoundTrack, TheRealClipIsHeardFromItsFirstSamplesWithTheTapsInStepWithThePicture) {
  const std::string clip = std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi";
  Open(clip);
  // The clip's own samples of the range, as the test reads them from the file.
  PAVIFILE file = nullptr;
  PAVISTREAM sound = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, clip.c_str(), OF_READ, nullptr), AVIERR_OK);
  AVIFileGetStream(file, &sound, streamtypeAUDIO, 0);
  ASSERT_NE(sound, nullptr);
  std::vector<std::int16_t> source(4000);
  LONG got = 0;
  AVIStreamRead(sound, 1470, LONG(source.size()), source.data(), LONG(source.size() * 2), nullptr,
                &got);
  AVIStreamRelease(sound);
  AVIFileRelease(file);
  ASSERT_EQ(got, LONG(source.size()));

  const int frames = player_->FrameCount();
  ASSERT_EQ(frames, 57);
  const Capture c = Run(1, WORD(frames - 1), 1, std::chrono::milliseconds(8000));

  // Taps start at frames 1, 8, ..., 50: eight onsets, exactly seven frames of sound apart.
  const std::vector<std::size_t> onsets = Onsets(c.left);
  ASSERT_EQ(onsets.size(), 8u);
  for (std::size_t i = 1; i < onsets.size(); ++i)
    EXPECT_NEAR(double(onsets[i] - onsets[i - 1]), 7.0 * kPerFrame, 4.0) << "tap " << i;

  // The capture starts with the range's first samples (the source upsampled to 44.1 kHz):
  // best normalised correlation near the first onset.
  std::vector<double> ref(2 * source.size() - 2);
  for (std::size_t i = 0; i + 1 < source.size(); ++i) {
    ref[2 * i] = source[i] / 32768.0;
    ref[2 * i + 1] = (source[i] + source[i + 1]) / 65536.0;
  }
  double best = -1;
  for (int lag = -8; lag <= 8; ++lag) {
    const std::ptrdiff_t at = std::ptrdiff_t(onsets[0]) + lag;
    if (at < 0 || std::size_t(at) + ref.size() > c.left.size()) continue;
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      const double x = c.left[std::size_t(at) + i], y = ref[i];
      xy += x * y, xx += x * x, yy += y * y;
    }
    best = std::max(best, xy / std::sqrt(xx * yy + 1e-12));
  }
  EXPECT_GT(best, 0.9) << "the first 90 ms heard are the clip's own";

  // Each tap against the moment its frame came on the screen. The tap is timed as a
  // device with an exact clock plays it (its place in the output stream at 44.1 kHz); the
  // sound runs on the device's clock and is not pulled back to the picture's between
  // passes, so the disk driver's own pace (measured: see the trace) is left out.
  SCOPED_TRACE(testing::Message() << "output clock: " << c.rate << " frames a second");
  const int tap_frames[] = {1, 8, 15, 22, 29, 36, 43, 50};
  for (std::size_t i = 0; i < 8; ++i) {
    const int f = tap_frames[i];
    // Frame 1 is on the screen when Play starts the sound; the others come with the ticks.
    double shown = 0;
    if (f != 1) {
      auto it = std::find_if(c.shown.begin(), c.shown.end(), [f](const Shown& s) { return s.frame == f; });
      ASSERT_NE(it, c.shown.end()) << "frame " << f << " shown";
      shown = it->seconds;
    }
    EXPECT_NEAR((double(onsets[i]) - c.start) / kOut, shown, 0.035) << "tap of frame " << f;
  }
}

// A sound track stored compressed (IMA ADPCM, as video tools write it) is heard as a PCM
// one is: the AVI library hands the player the decoded PCM, a 441 Hz tone at its level.
// Both sources end after one second, so ffmpeg writes the same clip at every run (a limit
// on the output's video frames would end the file once the picture is complete, with
// however much sound ffmpeg's threads had encoded by then: anything from 0.2 s to all of
// it). How long the tone is heard depends on the disk driver's pace on a loaded machine
// (the picture's end stops the sound); the tone itself does not.
TEST_F(SoundTrack, ACompressedSoundTrackIsHeardAsItsTone) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string clip = capture_.dir() + "/adpcm.avi";
  const std::string cmd =
      "ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=15:duration=1 -f lavfi -i "
      "sine=frequency=441:sample_rate=22050:duration=1 -c:v rawvideo -pix_fmt pal8 "
      "-c:a adpcm_ima_wav -ac 1 '" + clip + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Open(clip);
  const Capture c = Run(1, 14, 1, std::chrono::milliseconds(5000));
  const std::vector<std::size_t> onsets = Onsets(c.left, 0.05f);
  ASSERT_FALSE(onsets.empty()) << "nothing heard";
  std::size_t first = onsets[0], last = first;
  for (std::size_t i = first; i < c.left.size(); ++i)
    if (std::fabs(c.left[i]) >= 0.05f) last = i;
  const double seconds = double(last - first) / kOut;
  ASSERT_GT(seconds, 0.2) << "a tenth of the track at least";
  double sum = 0;
  int crossings = 0;
  for (std::size_t i = first; i < last; ++i) {
    sum += double(c.left[i]) * c.left[i];
    crossings += (c.left[i] < 0) != (c.left[i + 1] < 0);
  }
  EXPECT_NEAR(std::sqrt(sum / double(last - first)), 0.125 / std::sqrt(2.0), 0.01) << "its level";
  EXPECT_NEAR(crossings / 2.0 / seconds, 441.0, 441.0 * 0.03) << "its pitch";
}

struct SilentCase {
  const char* name;
  SoundClip clip;
  bool play_sound;
  WORD from, to;
};

TEST_F(SoundTrack, SilentPlaybacksNeverOpenTheDevice) {
  SoundClip none = LevelClip(10, 0);
  SoundClip varsize = LevelClip(10, 10);
  varsize.sample_size = 0;
  SoundClip adpcm = LevelClip(10, 10);
  adpcm.format_tag = 2;  // MS ADPCM: not a format the device takes
  adpcm.bits = 4;
  const SilentCase cases[] = {
      {"no sound stream", none, true, 1, 9},
      {"PlaySound False", LevelClip(10, 10), false, 1, 9},
      {"ToFrame equal to FromFrame", LevelClip(10, 10), true, 5, 5},
      {"ToFrame before FromFrame", LevelClip(10, 10), true, 6, 3},
      {"sample size 0", varsize, true, 1, 9},
      {"a format the device cannot take", adpcm, true, 1, 9},
  };
  for (const SilentCase& k : cases) {
    SCOPED_TRACE(k.name);
    Open(Clip(k.clip));
    player_->SetPlaySound(k.play_sound);
    const std::int64_t allocated = TAudioPlay::BuffersAllocated();
    auto engine = audio::Engine::get();
    const Capture c = Run(k.from, k.to, 1, std::chrono::milliseconds(800));
    EXPECT_FALSE(c.device_opened);
    EXPECT_EQ(TAudioPlay::BuffersAllocated(), allocated);
    EXPECT_TRUE(std::all_of(c.left.begin(), c.left.end(), [](float v) { return v == 0.0f; }));
    player_->SetPlaySound(true);
  }
}

TEST_F(SoundTrack, ASoundShorterThanTheRangeEndsEarlyAndStartsAgainWithTheNextPass) {
  Open(Clip(LevelClip(10, 5)));  // sound for frames 0 to 4 only
  const Capture c = Run(1, 9, 2, std::chrono::milliseconds(6000));
  std::vector<int> heard;
  for (const auto& r : LevelRuns(c.left)) heard.push_back(r.first);
  EXPECT_EQ(heard, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
  // The second pass starts on its wrap: the picture back at frame 1.
  const std::vector<std::size_t> onsets = Onsets(c.left, 0.009f, 1000);
  ASSERT_EQ(onsets.size(), 2u);
  EXPECT_NEAR(double(onsets[1] - onsets[0]), 9.0 * kPerFrame, 0.05 * kOut) << "a pass is 9 frames";
}

TEST_F(SoundTrack, SwitchingPlaySoundOffStopsAtOnceAndOnResumesAtTheCurrentFrame) {
  Open(Clip(LevelClip(30, 30)));
  double off_at = -1, on_at = -1;
  int on_frame = -1;
  auto engine = audio::Engine::get();
  const Capture c = Run(0, 29, 1, std::chrono::milliseconds(6000), [&](Capture&) {
    if (off_at < 0 && player_->FCurrentFrame >= 8) {
      player_->SetPlaySound(false);
      off_at = double(engine->frames_rendered());
      EXPECT_FALSE(player_->Audio().DeviceOpen()) << "closed at once";
    } else if (off_at >= 0 && on_at < 0 && player_->FCurrentFrame >= 16) {
      on_frame = player_->FCurrentFrame;
      player_->SetPlaySound(true);
      on_at = double(engine->frames_rendered());
    }
  });
  ASSERT_GE(on_at, 0);
  // Silent from the switch (one block of the output may still carry sound) until on.
  for (std::size_t i = std::size_t(off_at) + 1024; i < std::size_t(on_at) && i < c.left.size(); ++i)
    ASSERT_EQ(c.left[i], 0.0f) << "sound while switched off, " << (i - off_at) << " frames after";
  std::vector<int> after;
  const std::vector<float> tail(c.left.begin() + std::ptrdiff_t(on_at), c.left.end());
  for (const auto& r : LevelRuns(tail)) after.push_back(r.first);
  std::vector<int> expected(std::size_t(29 - on_frame));
  std::iota(expected.begin(), expected.end(), on_frame);
  EXPECT_EQ(after, expected) << "from the frame on the screen to the beginning of StopFrame";
}

TEST_F(SoundTrack, TheOutputClosedUnderThePlayerLeavesNoBufferBehind) {
  Open(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi");
  bool closed = false;
  const auto t0 = Clock::now();
  Run(1, 20, 1, std::chrono::milliseconds(4000), [&](Capture&) {
    if (!closed && Clock::now() - t0 > std::chrono::milliseconds(300)) {
      audio::Engine::shutdown();  // the output goes away with buffers queued
      closed = true;
    }
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(player_->Audio().BuffersOut(), 0u);
  EXPECT_EQ(TAudioPlay::LiveBuffers(), 0);
  // A later playback finds the output again.
  const Capture again = Run(1, 9, 1, std::chrono::milliseconds(3000));
  EXPECT_TRUE(again.device_opened);
  EXPECT_EQ(player_->Audio().BuffersOut(), 0u);
}

TEST_F(SoundTrack, FreeingThePlayerWhileItPlaysFreesEveryBuffer) {
  Open(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi");
  audio::Engine::get();
  player_->Play(1, 56, 1);
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_GT(player_->Audio().BuffersOut(), 0u);
  delete player_;
  player_ = nullptr;
  EXPECT_EQ(TAudioPlay::LiveBuffers(), 0);
  PumpUntil([] { return false; }, std::chrono::milliseconds(100));  // late returns: ignored
}

TEST_F(SoundTrack, AThousandPassesLeakNoBuffer) {
  // 200 frames a second, 16-bit stereo at 44.1 kHz: a pass of three frames is 15 ms and
  // about 2,650 bytes of sound, so buffers are still queued at most wraps.
  SoundClip fast;
  fast.frames = 4;
  fast.rate = 200;
  fast.channels = 2;
  fast.block_align = 4;
  fast.sample_size = 4;
  fast.sample_rate = 44100;
  for (int i = 0; i < 4 * 221; ++i)
    for (int b : {0x00, 0x10, 0x00, 0x10}) fast.sound.push_back(std::uint8_t(b));
  Open(Clip(fast));
  const std::int64_t allocated = TAudioPlay::BuffersAllocated();
  const int stops = stops_;
  Run(0, 3, 1000, std::chrono::milliseconds(60000));
  EXPECT_EQ(stops_, stops + 1) << "all passes played";
  EXPECT_GE(TAudioPlay::BuffersAllocated() - allocated, 8 * 1000) << "eight buffers a pass";
  EXPECT_EQ(player_->Audio().BuffersOut(), 0u);
  EXPECT_EQ(TAudioPlay::LiveBuffers(), 0);
}

}  // namespace
}  // namespace quba::test
