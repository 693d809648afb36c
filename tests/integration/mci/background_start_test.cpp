// The sequencer while the sound layer starts in the background, as the saver starts it:
// the device opens and takes a play before the soundfont has loaded, and the song then
// plays from its start to its end with its one notification. A process of its own, as
// the background start happens once per process.
#include <cmath>
#include <fstream>

#include "support/audio_capture.h"
#include "system/audio/mmsystem.h"
#include "system/mm/mmmessages.h"
#include "system/mci/mci.h"

namespace quba {
namespace {

const HWND kWindow = HWND(0x77);

// A format-0 song: one flute note of 480 ticks at 120 bpm (500 ms), the end of track with it.
std::string midi() {
  const std::string track = std::string("\x00\xC0\x49", 3) + std::string("\x00\x90\x48\x70", 4) +
                            std::string("\x83\x60\x80\x48\x40", 5) + std::string("\x00\xFF\x2F\x00", 4);
  return std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk" + std::string(3, '\0') + char(track.size()) + track;
}

TEST(SequencerInBackgroundStart, OpensAndPlaysBeforeTheSoundfontIsLoaded) {
  ::unsetenv("QUBA_SOUNDFONT");
  ::unsetenv("QUBA_SOUNDFONT_DIR");
  audio_test::CaptureDir capture;
  audio_test::MessageLog log;
  const std::string path = capture.dir() + "/note.mid";
  std::ofstream(path, std::ios::binary) << midi();
  mmStartInBackground();
  MCIERROR err = 0;
  auto dev = mci::open(mci::DeviceKind::AutoSelect, path, err);
  ASSERT_TRUE(dev) << mciGetErrorString(err);
  DWORD length = 0, pos = 1;
  dev->length(length);
  EXPECT_EQ(length, 500u);
  // A seek and a play taken before the synthesizer exists: the play waits for it.
  ASSERT_EQ(dev->seek(0), 0u);
  dev->position(pos);
  EXPECT_EQ(pos, 0u);
  ASSERT_EQ(dev->play(std::nullopt, kWindow), 0u);
  EXPECT_EQ(dev->mode(), MCI_MODE_PLAY);
  ASSERT_TRUE(log.wait_for(MM_MCINOTIFY, 1));
  EXPECT_EQ(log.of(MM_MCINOTIFY)[0].wparam, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_TRUE(dev->at_end());
  EXPECT_EQ(dev->mode(), MCI_MODE_STOP);
  dev.reset();
  const auto s = capture.finish();
  const size_t start = audio_test::first_sound(s);
  ASSERT_LT(start, s.size() / 2) << "the song was heard";
  // The whole note: sound for about its 500 ms from where it starts.
  size_t last = start;
  for (size_t i = start; 2 * i + 1 < s.size(); ++i)
    if (std::fabs(s[2 * i]) > 0.01f) last = i;
  EXPECT_GT(double(last - start), 0.45 * 44100);
}

}  // namespace
}  // namespace quba
