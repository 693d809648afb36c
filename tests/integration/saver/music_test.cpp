// The saver's music, end to end inside one process: the saver window from its stored form
// on a private Xvfb, a silent dancer clip, the sound captured through SDL's disk driver.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "config/settings.h"
#include "framework/application.h"
#include "framework/messages.h"
#include "framework/registry/registry.h"
#include "framework/winuser.h"
#include "globals/globals.h"
#include "main/form_resources.h"
#include "saver/ssave.h"
#include "support/audio_capture.h"
#include "support/cd_image.h"
#include "support/tiny_avi.h"
#include "support/user_folder.h"
#include "support/xvfb.h"
#include "system/mci/mci.h"

using namespace quba;
namespace fs = std::filesystem;

namespace {

// Posted by End() to the saver window; it comes to 0x0402, as WM_USER is 0x0400.
constexpr UINT kEndMessage = WM_USER + 2;

// Low byte first, as RIFF fields are stored: 44100 is 0xAC44 and becomes 44 AC 00 00.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// A mono 16-bit 44.1 kHz WAV of a 600 Hz sine at half scale.
void write_wav(const std::string& path, int ms) {
  std::string data;
  // 300 ms gives 44100 * 300 / 1000 = 13230 samples. The product is an int, so ms has to stay
  // below about 48,000. The cast through int16_t keeps the sign of the negative half waves.
  for (int i = 0; i < 44100 * ms / 1000; ++i) data += le16(uint16_t(int16_t(std::lround(16384 * std::sin(2 * M_PI * 600 * i / 44100.0)))));
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make the 36. 88200 is the byte rate, two bytes per frame.
  std::ofstream(path, std::ios::binary) << "RIFF" + le32(36 + uint32_t(data.size())) + "WAVEfmt " + le32(16) + le16(1) +
                                               le16(1) + le32(44100) + le32(88200) + le16(2) + le16(16) + "data" +
                                               le32(uint32_t(data.size())) + data;
}

// A file that can't be opened reads as an empty string, so a log that was never written compares
// equal to "".
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Amplitude of the `hz` component of the left channel over frames [from, to).
double amplitude_at(const std::vector<float>& s, double hz, size_t from, size_t to) {
  // Correlating with both cosine and sine makes the result independent of the tone's phase, and
  // the factor 2 / N turns the sum into the peak amplitude. N is to - from even if the samples run
  // out sooner, so the range should be non-empty and lie inside the capture.
  double re = 0, im = 0;
  for (size_t i = from; i < to && 2 * i < s.size(); ++i) {
    re += s[2 * i] * std::cos(2 * M_PI * hz * double(i) / 44100.0);
    im += s[2 * i] * std::sin(2 * M_PI * hz * double(i) / 44100.0);
  }
  return 2 * std::hypot(re, im) / double(to - from);
}

// Runs of sound in a capture: [first, last] frames, split where at least 32 frames are
// silent (the player's restart between two plays).
std::vector<std::pair<size_t, size_t>> sound_runs(const std::vector<float>& s) {
  std::vector<std::pair<size_t, size_t>> runs;
  // Starting at 32 lets the very first sound open a run, so runs.back() below never meets an empty
  // vector.
  size_t silent = 32;
  for (size_t i = 0; 2 * i + 1 < s.size(); ++i) {
    // Only exact zeros in both channels count as silence. A sine passing through zero gives a lone
    // zero frame, far short of the 32 that split a run.
    if (s[2 * i] == 0.0f && s[2 * i + 1] == 0.0f) {
      ++silent;
      continue;
    }
    if (silent >= 32) runs.push_back({i, i});
    runs.back().second = i;
    silent = 0;
  }
  return runs;
}

// The CD tracks heard in order, one entry per change, from windows of 50 ms.
std::vector<int> tracks_heard(const std::vector<float>& s, int tracks) {
  std::vector<int> heard;
  for (size_t at = 0; 2 * (at + 2205) < s.size(); at += 2205) {
    int best = 0;
    // The floor a tone must exceed to count; a window where no track reaches it leaves best at 0
    // and adds nothing.
    double level = 0.2;
    for (int t = 1; t <= tracks; ++t) {
      const double a = amplitude_at(s, test::tone_of_track(t), at, at + 2205);
      if (a > level) level = a, best = t;
    }
    // Neighbouring windows of one track collapse into one entry. Silent windows don't reset this,
    // so a track repeated after a gap is also listed once.
    if (best && (heard.empty() || heard.back() != best)) heard.push_back(best);
  }
  return heard;
}

float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

// A test stores its settings first, since Start() creates the saver, then pumps messages until
// enough reports are in and calls End(). Those that examine the sound destroy the saver before
// they call finish() on the capture.
class Music : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::StartXvfb("640x480x24"));
    Application->Initialize();
    InstallFormResourceLoader();
  }

  void SetUp() override {
    capture_ = std::make_unique<audio_test::CaptureDir>();
    dir_ = capture_->dir();
    test::UseUserFolder(dir_);
    ::setenv("QUBA_ERROR_LOG", (dir_ + "/errors").c_str(), 1);
    ::setenv("QUBA_MESSAGE_LOG", (dir_ + "/messages").c_str(), 1);
    ::unsetenv("QUBA_SOUNDFONT");
    ::unsetenv("QUBA_SOUNDFONT_DIR");
    // This global and the mouse counter below outlive a test, so each test puts them back before
    // its saver is created.
    Globals::CDDrive.clear();
    Ssave::MouseMovesToIgnore = 0;
    // A dancer without a sound track, so the capture holds the music alone.
    test::write_tiny_avi(dir_ + "/win/Quba.avi", test::numbered_clip(4, 8, 8, 0x00FF00, 1, 15));
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    capture_.reset();
  }

  void Store(const char* name, int value) { test::StoreSetting(name, value); }
  void StoreString(const char* name, const std::string& value) { test::StoreSetting(name, value); }

  // The saver, with every end-of-play report counted and, after mp1Notify has handled
  // it, the track the player then stands on.
  void Start() {
    s_.reset(MakeForm<TScrn>(nullptr));
    ASSERT_TRUE(s_->mp1);
    // The form's own handler is copied and called from the wrapper, so the saver still reacts to
    // each report. The wrapper goes in after creation, which is why the track of the first play
    // never gets into starts_.
    auto inner = s_->mp1->OnNotify;
    s_->mp1->OnNotify = [this, inner](TObject* sender) {
      // Read before the inner handler runs, as that may start the next play.
      values_.push_back(s_->mp1->NotifyValue());
      inner(sender);
      // The handler may have left the player closed, and only a TMSF position carries a track
      // number, in its low byte. starts_ can therefore be shorter than values_.
      if (s_->mp1->DeviceID() && s_->mp1->TimeFormat() == tfTMSF) {
        starts_.push_back(int(MCI_TMSF_TRACK(uint32_t(s_->mp1->Position()))));
      }
    };
  }
  static bool PumpUntil(const std::function<bool()>& done, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Application->ProcessMessages();
      if (done()) return true;
      ::usleep(1000);
    }
    // One last check after the deadline, for a condition that came true during the final sleep.
    return done();
  }
  // Needs a live s_. The final pass serves messages still queued once Ending() is true; a timeout
  // here isn't reported, so the test's later checks have to show it.
  void End() {
    PostMessage(s_->Handle(), kEndMessage, 0, 0);
    PumpUntil([&] { return s_->Ending(); }, 5);
    Application->ProcessMessages();
  }
  std::string Errors() { return read_file(dir_ + "/errors"); }

  std::unique_ptr<audio_test::CaptureDir> capture_;
  std::string dir_;
  std::unique_ptr<TScrn> s_;
  std::vector<TMPNotifyValues> values_;
  std::vector<int> starts_;
};

TEST_F(Music, DefaultSongIsWrittenPlaysLoopsAndGoesAtTheEnd) {
  Store(savConf::kVolumeValue, 40);
  Start();
  const std::string song = dir_ + "/win/tmp.mid";
  EXPECT_EQ(s_->SoundFile(), song);
  EXPECT_EQ(read_file(song), read_file(std::string(QUBA_SOURCE_DIR) + "/resources/song.mid"));
  EXPECT_EQ(s_->mp1->Mode(), mpPlaying);
  EXPECT_EQ(s_->Vol1->VolumeType(), VMidi);
  EXPECT_EQ(s_->Vol1->Currentvolume(), 40);
  EXPECT_GE(s_->mp1->Length(), 60000) << "a minute or more";
  // The song lasts at least a minute, so the default 30 seconds would run out before its end.
  ASSERT_TRUE(PumpUntil([&] { return !values_.empty(); }, 120)) << "the song reaches its end";
  EXPECT_EQ(values_[0], nvSuccessful);
  EXPECT_EQ(s_->mp1->Mode(), mpPlaying) << "and plays again";
  // Against a length of at least 60000, a position below 10000 can only belong to a new pass.
  EXPECT_LT(s_->mp1->Position(), 10000) << "from its start";
  End();
  EXPECT_EQ(s_->mp1->DeviceID(), 0u) << "stopped and closed";
  EXPECT_FALSE(fs::exists(song));
  ASSERT_EQ(values_.size(), 2u);
  EXPECT_EQ(values_[1], nvAborted) << "the stop restarts nothing";
  s_.reset();
  const auto s = capture_->finish();
  EXPECT_GT(peak(s), 0.05f);
  EXPECT_LT(peak(s), 1.0f);
  EXPECT_EQ(Errors(), "");
}

TEST_F(Music, StoredWavPlaysAtTheStoredVolumeAndLoopsFromItsStart) {
  write_wav(dir_ + "/tone.wav", 300);
  StoreString(savConf::kSoundFileValue, dir_ + "/tone.wav");
  Store(savConf::kVolumeValue, 128);
  Start();
  EXPECT_EQ(s_->Vol1->VolumeType(), VWaveOut);
  EXPECT_EQ(s_->Vol1->Currentvolume(), 128);
  EXPECT_FALSE(fs::exists(dir_ + "/win/tmp.mid"));
  ASSERT_TRUE(PumpUntil([&] { return values_.size() >= 3; }));
  End();
  // The last report is left out because it can come from the stop that End() causes, not from a
  // finished play.
  for (size_t i = 0; i + 1 < values_.size(); ++i) EXPECT_EQ(values_[i], nvSuccessful);
  DWORD word = 0;
  waveOutGetVolume(reinterpret_cast<HWAVEOUT>(0), &word);
  // The low word holds the left channel, with 0xFFFF as full volume: 0x8000 would give about 0.5.
  // The bounds below rule out both full volume and near silence.
  const double gain = (word & 0xFFFF) / 65535.0;
  EXPECT_LT(gain, 0.9);
  EXPECT_GT(gain, 0.1);
  s_.reset();
  const auto s = capture_->finish();
  // Each play whole from its start, at the stored volume.
  const auto runs = sound_runs(s);
  ASSERT_GE(runs.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(double(runs[k].second - runs[k].first), 13230.0, 50.0) << "play " << k;
    // Skips the first 1000 frames and measures 11000, ending at 12000 and so inside the 13230 of
    // one play. The tone is at half scale, so a gain of 0.5 should measure about 0.25.
    const size_t at = runs[k].first + 1000;
    EXPECT_NEAR(amplitude_at(s, 600, at, at + 11000), 0.5 * gain, 0.03) << "play " << k;
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(Music, CDMusicFromTrackOneToTheEndThenAgain) {
  test::put_in_drive('e', test::make_audio_cd(dir_, "twelve", 12, 0.1));
  Store(savConf::kPlayAudioCDValue, 1);
  ::unsetenv("SDL_DISKAUDIODELAY");  // at the disc's own pace, as a drive reads it
  Start();
  EXPECT_TRUE(s_->PlayCD());
  EXPECT_EQ(Globals::CDDrive, "e:");
  EXPECT_EQ(s_->Vol1->VolumeType(), VCDvol);
  EXPECT_EQ(s_->mp1->DeviceType(), dtCDAudio);
  EXPECT_EQ(s_->mp1->Tracks(), 12);
  // Two reports mean the second pass has ended too, so track 1 should be in the capture twice.
  ASSERT_TRUE(PumpUntil([&] { return values_.size() >= 2; }));
  End();
  EXPECT_EQ(values_[0], nvSuccessful);
  // The first entry is taken after the first report, so it shows where the second play begins.
  EXPECT_EQ(starts_[0], 1);
  s_.reset();
  // Every track in order to the end of the disc, then track 1 again.
  const auto heard = tracks_heard(capture_->finish(), 12);
  ASSERT_GE(heard.size(), 13u);
  for (int t = 1; t <= 12; ++t) EXPECT_EQ(heard[size_t(t - 1)], t);
  EXPECT_EQ(heard[12], 1);
  EXPECT_EQ(Errors(), "");
}

TEST_F(Music, RandomCDMusicStartsAtTracksOneToTwelve) {
  test::put_in_drive('e', test::make_audio_cd(dir_, "twelve", 12, 0.02));
  Store(savConf::kPlayAudioCDValue, 1);
  Store(savConf::kPlayRandomValue, 1);
  Start();
  ASSERT_TRUE(PumpUntil([&] { return starts_.size() >= 40; }, 60));
  End();
  // A set is sorted, so its first and last elements are the lowest and highest track. With 40
  // even, independent draws from 12 tracks, fewer than five different ones would have odds of
  // roughly 4 in 10^17.
  std::set<int> seen(starts_.begin(), starts_.end());
  EXPECT_GE(*seen.begin(), 1);
  EXPECT_LE(*seen.rbegin(), 12);
  EXPECT_GE(seen.size(), 5u) << "the starts vary";
}

TEST_F(Music, MutedCDMusicPlaysNothing) {
  test::put_in_drive('e', test::make_audio_cd(dir_, "two", 2, 0.1));
  Store(savConf::kPlayAudioCDValue, 1);
  Store(savConf::kMutedValue, 1);
  Start();
  EXPECT_TRUE(s_->PlayCD());
  // The condition is never true, so this serves the loop for the full half second and gives an
  // unwanted play time to begin.
  PumpUntil([] { return false; }, 0.5);
  EXPECT_EQ(s_->mp1->DeviceID(), 0u);
  End();
  s_.reset();
  EXPECT_EQ(peak(capture_->finish()), 0.0f);
  EXPECT_EQ(Errors(), "");
}

TEST_F(Music, WithoutASoundfontAMidiFilePlaysNothingAndReportsNothing) {
  ::setenv("QUBA_SOUNDFONT", "/nonexistent/none.sf2", 1);
  ::setenv("QUBA_SOUNDFONT_DIR", dir_.c_str(), 1);
  // The song is copied before any soundfont could be found: one variable names a missing file, the
  // other this test's own folder.
  fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/song.mid", dir_ + "/song.mid");
  StoreString(savConf::kSoundFileValue, dir_ + "/song.mid");
  Start();
  PumpUntil([] { return false; }, 0.5);
  EXPECT_EQ(s_->mp1->DeviceID(), 0u);
  End();
  s_.reset();
  EXPECT_EQ(peak(capture_->finish()), 0.0f);
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(read_file(dir_ + "/messages"), "");
}

TEST_F(Music, NoAudioCDFallsBackToTheStoredFileAndABadFileIsReported) {
  // CD music chosen, no audio CD: the stored file plays instead; a ".wav" that is no
  // sound file raises the media-player error, shown, and the saver runs on silently.
  std::ofstream(dir_ + "/words.wav") << "not a sound at all";
  StoreString(savConf::kSoundFileValue, dir_ + "/words.wav");
  Store(savConf::kPlayAudioCDValue, 1);
  Start();
  EXPECT_FALSE(s_->PlayCD());
  EXPECT_EQ(s_->mp1->DeviceID(), 0u);
  // The expected text comes from mciGetErrorString itself, so the check depends on the error code
  // and not on a copy of its wording.
  EXPECT_NE(Errors().find(mciGetErrorString(MCIERR_INVALID_FILE)), std::string::npos) << Errors();
  EXPECT_FALSE(s_->Ending());
  End();
}

}  // namespace
