// TMediaPlayer through the message loop on a private Xvfb, sound through SDL's disk
// driver: its notifications and their values, automatic rewind, CD tracks, its errors,
// and its button bar.
#include <cmath>
#include <fstream>

#include "support/audio_capture.h"
#include "framework/application.h"
#include "framework/forms.h"
#include "framework/mplayer.h"
#include "support/cd_image.h"
#include "support/xvfb.h"
#include "system/gfx/gdi.h"
#include "system/mci/mci.h"

#include <set>

namespace quba {
namespace {

using audio_test::CaptureDir;

std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// A mono 16-bit 44.1 kHz WAV: `ms` of a 600 Hz sine at half scale.
std::string write_wav(const std::string& path, int ms) {
  std::string data;
  // Integer arithmetic: 200 ms give 8820 frames.
  const int frames = 44100 * ms / 1000;
  for (int i = 0; i < frames; ++i) data += le16(uint16_t(int16_t(std::lround(16384 * std::sin(2 * M_PI * 600 * i / 44100.0)))));
  std::ofstream(path, std::ios::binary) << "RIFF" + le32(36 + uint32_t(data.size())) + "WAVEfmt " + le32(16) + le16(1) +
                                               le16(1) + le32(44100) + le32(88200) + le16(2) + le16(16) + "data" +
                                               le32(uint32_t(data.size())) + data;
  // Handing the path back lets a test write the file inside the call to SetFileName.
  return path;
}

class MediaPlayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The display server has to run before the application object is initialised against it. Both
    // happen once for the whole suite.
    ASSERT_TRUE(test::StartXvfb());
    Application->Initialize();
  }
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (capture.dir() + "/config").c_str(), 1);
    mp = new TMediaPlayer(&form);
    mp->SetParent(&form);
    // The value is read inside the handler, one entry per notification, so the vector keeps the
    // order of delivery.
    mp->OnNotify = [this](TObject* sender) {
      EXPECT_EQ(sender, mp);
      values.push_back(mp->NotifyValue());
    };
  }
  // Notifications reach the player as messages, so waiting without pumping them would not end. The
  // predicate is tested before the deadline, and false means the time ran out.
  static bool RunUntil(const std::function<bool()>& pred, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Pumps for at least 100 ms (50 rounds of 2 ms), which gives a surplus notification the chance
  // to arrive before the count is checked.
  void Settle() {
    for (int i = 0; i < 50; ++i) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  CaptureDir capture;
  TForm form{nullptr};
  TMediaPlayer* mp = nullptr;
  std::vector<TMPNotifyValues> values;
};

TEST_F(MediaPlayer, PlaysToTheEndThenAgainFromTheStart) {
  mp->SetFileName(write_wav(capture.dir() + "/a.wav", 200));
  // Set before Open. The Play that follows still returns while the sound is running, as the mode
  // check shows.
  mp->SetWait(true);
  mp->Open();
  EXPECT_EQ(mp->Mode(), mpStopped);
  EXPECT_EQ(mp->Length(), 200);
  mp->Play();
  EXPECT_EQ(mp->Mode(), mpPlaying);
  ASSERT_TRUE(RunUntil([&] { return values.size() == 1; }));
  EXPECT_EQ(values[0], nvSuccessful);
  EXPECT_EQ(mp->Position(), 200);
  mp->Play();  // at the end: rewinds first
  ASSERT_TRUE(RunUntil([&] { return values.size() == 2; }));
  EXPECT_EQ(values[1], nvSuccessful);
  mp->Close();
  EXPECT_EQ(mp->Mode(), mpNotReady);
  const auto s = capture.finish();
  size_t loud = 0;
  // Steps by two to look at the left channel alone.
  for (size_t i = 0; i < s.size(); i += 2) loud += std::fabs(s[i]) > 0.1f;
  // A half-scale sine is above 0.1 for 1 - 2/pi asin(0.2) of its samples.
  const double once = 0.2 * 44100 * (1 - 2 / M_PI * std::asin(0.2));
  EXPECT_NEAR(double(loud), 2 * once, 0.03 * once) << "two whole plays";
}

TEST_F(MediaPlayer, StopAndNewerPlaysAreNotSuccessful) {
  ::unsetenv("SDL_DISKAUDIODELAY");  // at real pace, so the plays are still going
  mp->SetFileName(write_wav(capture.dir() + "/long.wav", 3000));
  mp->Open();
  mp->Play();
  mp->SetStartPos(0);
  mp->Play();  // supersedes the first
  mp->Stop();  // aborts the second
  // Both plays are over before any message is pumped. NotifyValue must therefore reflect the
  // message being handled, or the first entry would already read aborted.
  ASSERT_TRUE(RunUntil([&] { return values.size() == 2; }));
  EXPECT_EQ(values[0], nvSuperseded);
  EXPECT_EQ(values[1], nvAborted);
  mp->Play();
  mp->Open();  // closes first: the play is aborted
  ASSERT_TRUE(RunUntil([&] { return values.size() == 3; }));
  EXPECT_EQ(values[2], nvAborted);
  // The count is checked again after a pause, because RunUntil returns at the third value and
  // would miss a fourth.
  Settle();
  EXPECT_EQ(values.size(), 3u);
}

TEST_F(MediaPlayer, ErrorsRaisedByOpenOnlyAndRecordedOtherwise) {
  mp->SetFileName(capture.dir() + "/missing.wav");
  try {
    mp->Open();
    FAIL() << "no error";
  } catch (const EMCIDeviceError& e) {
    EXPECT_EQ(e.Message(), mciGetErrorString(MCIERR_FILE_NOT_FOUND));
  }
  EXPECT_EQ(mp->Mode(), mpNotReady);
  try {
    // With no device open Play raises as well, with a text of its own and not one from
    // mciGetErrorString.
    mp->Play();
    FAIL() << "no error";
  } catch (const EMCIDeviceError& e) {
    EXPECT_EQ(e.Message(), "No MCI device open");
  }
  mp->SetFileName(write_wav(capture.dir() + "/b.wav", 100));
  mp->Open();
  // A failed move does not throw. It leaves its code in Error and the position where it was, at 0.
  mp->SetPosition(5000);  // beyond the end: recorded
  EXPECT_EQ(mp->Error(), MCIERR_OUTOFRANGE);
  EXPECT_EQ(mp->Position(), 0);
}

TEST_F(MediaPlayer, CDTracksFromATrackToTheEndOfTheDisc) {
  test::put_in_drive('e', test::make_audio_cd(capture.dir(), "twelve", 12, 0.1));
  mp->SetDeviceType(dtCDAudio);
  mp->SetFileName("e:");
  mp->Open();
  EXPECT_EQ(mp->TimeFormat(), tfTMSF);
  EXPECT_EQ(mp->Tracks(), 12);
  // Positions in this format start with the track number, so 12 is the start of the last track and
  // a single track remains to be played.
  mp->SetPosition(12);
  EXPECT_EQ(mp->Error(), 0u);
  EXPECT_EQ(mp->Position(), 12);
  mp->Play();
  ASSERT_TRUE(RunUntil([&] { return values.size() == 1; }));
  EXPECT_EQ(values[0], nvSuccessful);
  mp->SetPosition(13);
  EXPECT_EQ(mp->Error(), MCIERR_OUTOFRANGE);
  // The disc gone between plays: the next open fails with the drive's text.
  std::filesystem::remove(capture.dir() + "/twelve.bin");
  // Open is called while the player still has the disc open from before, so the old device gives
  // no cover for the missing data.
  EXPECT_THROW(mp->Open(), EMCIDeviceError);
}

TEST_F(MediaPlayer, ButtonBarDrawsAndMovesOutOfSight) {
  form.SetBounds(0, 0, 300, 60);
  mp->SetBounds(10, 10, 253, 30);
  gfx::Surface target(300, 60, 0);
  HDC dc = create_surface_dc(&target);
  form.PaintTo(dc, 0, 0);
  // The device context is released before the pixels are read; the surface is a separate object
  // and keeps them.
  DeleteDC(dc);
  std::set<uint32_t> colours;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 263; ++x) colours.insert(target.at(x, y));
  EXPECT_GE(colours.size(), 3u) << "face, edges and glyphs";
  // The bar covers x 10 to 262 and y 10 to 39, so both points lie outside it, on opposite sides.
  EXPECT_EQ(target.at(5, 5), target.at(290, 50)) << "outside the bar: the form";
  // At -1000 with a width of 253 the right edge is at -747, fully outside the form. The point (20,
  // 20) checked below was inside the bar before.
  mp->SetLeft(-1000);
  EXPECT_EQ(mp->Left(), -1000);
  gfx::Surface moved(300, 60, 0);
  dc = create_surface_dc(&moved);
  form.PaintTo(dc, 0, 0);
  DeleteDC(dc);
  EXPECT_EQ(moved.at(20, 20), moved.at(290, 50)) << "the bar is gone from view";
}

}  // namespace
}  // namespace quba
