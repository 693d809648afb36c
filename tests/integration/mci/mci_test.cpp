// The MCI devices heard through SDL's disk driver: what each plays, at which volume,
// the one notification of each play, and the errors of files and drives that cannot be
// played.
#include <cmath>
#include <fstream>

#include "support/audio_capture.h"
#include "support/cd_image.h"
#include "system/mm/mmmessages.h"
#include "system/mci/mci.h"

namespace quba {
namespace {

using audio_test::CaptureDir;
using audio_test::MessageLog;

// No window stands behind these values. The tests compare them with the window logged in a
// notification to tell which play it reports on.
const HWND kWindow = HWND(0x77);
const HWND kOther = HWND(0x78);

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Low byte first, as RIFF fields are stored: le16(0x0102) gives the bytes 02 01. The braces build
// the string from a list of chars, so zero bytes are kept and le32 yields four bytes even for 0.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// A mono 16-bit WAV of a sine at half scale; `claimed_frames` writes a data size that
// lies (the file still holds `frames`).
std::string wav(int rate, double hz, int frames, int claimed_frames = -1) {
  std::string data;
  for (int i = 0; i < frames; ++i) data += le16(uint16_t(int16_t(std::lround(16384 * std::sin(2 * M_PI * hz * i / rate)))));
  // A negative claim means the true frame count. Two bytes make one mono 16-bit frame, so
  // wav(22050, 440, 2205, 220500) claims 441000 bytes while 4410 follow the header.
  const uint32_t claimed = uint32_t(claimed_frames < 0 ? frames : claimed_frames) * 2;
  // The 36 covers what stands between the RIFF size field and the samples: "WAVE" (4), the format
  // chunk (8 + 16) and the data chunk's header (8).
  return "RIFF" + le32(36 + claimed) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(uint32_t(rate)) +
         le32(uint32_t(rate) * 2) + le16(2) + le16(16) + "data" + le32(claimed) + data;
}

// A format-0 song: one flute note (nearly a sine) of 480 ticks at 120 bpm (500 ms), the end of track with it.
std::string midi() {
  // The lengths are passed explicitly because the pieces contain zero bytes, at which a plain C
  // string would end. They add up to 3 + 4 + 5 + 4 = 16 bytes.
  const std::string track = std::string("\x00\xC0\x49", 3) + std::string("\x00\x90\x48\x70", 4) +
                            std::string("\x83\x60\x80\x48\x40", 5) + std::string("\x00\xFF\x2F\x00", 4);
  // The chunk length is big-endian and four bytes wide. Three bytes are fixed at zero and the last
  // holds track.size(), which works while the track stays below 256 bytes. The whole file is 14 +
  // 8 + 16 = 38 bytes.
  return std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk" + std::string(1, '\0') + std::string(1, '\0') +
         std::string(1, '\0') + char(track.size()) + track;
}

// Frequency of the left channel over frames [from, to) by its zero crossings.
double pitch(const std::vector<float>& s, size_t from, size_t to) {
  // A sine changes sign twice per cycle, so half the crossings are cycles: 400 crossings in 8820
  // frames give 200 * 44100 / 8820 = 1000 Hz. The divisor is the requested range even if the
  // capture ends sooner, so a range that runs past the end reads too low, and an empty range must
  // not be passed.
  int crossings = 0;
  for (size_t i = from + 1; i < to && 2 * i < s.size(); ++i) crossings += (s[2 * i - 2] < 0) != (s[2 * i] < 0);
  return crossings / 2.0 * 44100.0 / double(to - from);
}

// Bounds are in frames and doubled to reach interleaved samples, so both channels count. The
// default end wraps when doubled, to SIZE_MAX - 1, which still exceeds any vector's size. An empty
// range gives 0.
float peak(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0;
  for (size_t i = 2 * from; i < std::min(2 * to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

using audio_test::Posted;
std::vector<Posted> notifies(MessageLog& log) { return log.of(MM_MCINOTIFY); }

TEST(WaveAudio, PlaysToTheEndAtTheWaveVolumeAndNotifiesOnce) {
  CaptureDir capture;
  MessageLog log;
  const std::string path = capture.dir() + "/tone.wav";
  write_bytes(path, wav(22050, 1000, 5512));  // 250 ms
  // The low word is the left channel and the high word the right, so both are set to about half of
  // 0xFFFF. With a sine at half scale this leads to the peak of 0.25 expected below.
  ASSERT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(0), 0x80008000), MMSYSERR_NOERROR);
  MCIERROR err = 1;
  auto dev = mci::open(mci::DeviceKind::AutoSelect, path, err);
  ASSERT_TRUE(dev) << mciGetErrorString(err);
  EXPECT_EQ(dev->kind(), mci::DeviceKind::WaveAudio);
  // The position starts at 1 so that the 0 expected later proves the call wrote it.
  DWORD length = 0, pos = 1;
  dev->length(length);
  dev->position(pos);
  EXPECT_EQ(length, 250u);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(dev->mode(), MCI_MODE_STOP);
  ASSERT_EQ(dev->play(std::nullopt, kWindow), 0u);
  EXPECT_EQ(dev->mode(), MCI_MODE_PLAY);
  ASSERT_TRUE(log.wait_for(MM_MCINOTIFY, 1));
  const auto n = notifies(log);
  EXPECT_EQ(n[0].window, kWindow);
  EXPECT_EQ(n[0].wparam, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(n[0].lparam, LPARAM(dev->id()));
  EXPECT_TRUE(dev->at_end());
  EXPECT_EQ(dev->mode(), MCI_MODE_STOP);
  // At the end a play has nothing left: it reports its end at once.
  ASSERT_EQ(dev->play(std::nullopt, kWindow), 0u);
  ASSERT_TRUE(log.wait_for(MM_MCINOTIFY, 2));
  EXPECT_EQ(notifies(log)[1].wparam, MCI_NOTIFY_SUCCESSFUL);
  dev.reset();
  const auto s = capture.finish();
  // The measured 8820 frames are 200 ms, which keeps the window inside the 250 ms tone. The
  // assertion before the measurements stops the test if no sound begins in the first half of the
  // capture.
  const size_t start = audio_test::first_sound(s);
  ASSERT_LT(start, s.size() / 2);
  EXPECT_NEAR(pitch(s, start, start + 8820), 1000.0, 15.0);
  EXPECT_NEAR(peak(s, start, start + 8820), 0.25f, 0.02f) << "half scale at half volume";
  // The last frame above 0.01 marks the end of the sound. Had the second play, started at the end,
  // been audible, this distance would grow well past 250 ms * 44.1 = 11025 frames.
  size_t last = start;
  for (size_t i = start; 2 * i + 1 < s.size(); ++i) {
    if (std::fabs(s[2 * i]) > 0.01f) last = i;
  }
  EXPECT_NEAR(double(last - start), 11025.0, 60.0) << "250 ms at 44.1 kHz, played once";
}

// Four plays are started and each is ended in a different way: by a newer play, by a stop, by a
// seek and by closing the device. Each must report once, to the window given with that play.
TEST(WaveAudio, NotificationsOfStoppedSupersededAndClosedPlays) {
  CaptureDir capture;
  MessageLog log;
  ::unsetenv("SDL_DISKAUDIODELAY");  // real time: the plays are still going when stopped
  const std::string path = capture.dir() + "/long.wav";
  // Five seconds is far longer than the test needs, so no play can reach its end and report
  // success.
  write_bytes(path, wav(44100, 500, 44100 * 5));
  MCIERROR err = 0;
  auto dev = mci::open(mci::DeviceKind::WaveAudio, path, err);
  ASSERT_TRUE(dev);
  dev->play(std::nullopt, kWindow);
  dev->play(std::nullopt, kOther);
  dev->stop();
  dev->play(0, kWindow);
  DWORD pos = 0;
  // 4410 frames are 100 ms of output, enough for the position to have moved off 0.
  audio_test::wait_output_frames(4410);
  dev->position(pos);
  EXPECT_GT(pos, 0u);
  // The seek ends the running play as well as moving the position. Reading exactly 100 afterwards
  // shows that nothing is still advancing it.
  EXPECT_EQ(dev->seek(100), 0u);
  dev->position(pos);
  EXPECT_EQ(pos, 100u);
  dev->play(std::nullopt, kWindow);
  dev.reset();
  // The log is read without waiting, so the notifications must already be there when stop, seek
  // and the destructor return. The exact size also rules out duplicates.
  const auto n = notifies(log);
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0].window, kWindow);
  EXPECT_EQ(n[0].wparam, MCI_NOTIFY_SUPERSEDED);
  EXPECT_EQ(n[1].window, kOther);
  EXPECT_EQ(n[1].wparam, MCI_NOTIFY_ABORTED) << "stopped";
  EXPECT_EQ(n[2].wparam, MCI_NOTIFY_ABORTED) << "a seek";
  EXPECT_EQ(n[3].wparam, MCI_NOTIFY_ABORTED) << "closed";
}

TEST(Mci, FilesAndDrivesThatCannotBePlayed) {
  CaptureDir capture;
  ::setenv("XDG_CONFIG_HOME", (capture.dir() + "/config").c_str(), 1);
  const std::string d = capture.dir();
  write_bytes(d + "/text.wav", "this is no sound file at all, only words");
  // A well-formed header with no frames is refused like a damaged file.
  write_bytes(d + "/empty.wav", wav(22050, 440, 0));
  write_bytes(d + "/noise.mid", "MThd garbage");
  // 20 of the 38 bytes keep the 14-byte header and cut the track chunk inside its own 8-byte
  // header.
  write_bytes(d + "/truncated.mid", midi().substr(0, 20));
  test::make_audio_cd(d, "gone", 2, 0.1);
  // The cue sheet stays while its data goes, so drive e holds a disc that cannot be read. That is
  // reported as not ready, unlike a drive name that leads to no disc image.
  std::filesystem::remove(d + "/gone.bin");
  test::put_in_drive('e', d + "/gone.cue");
  // Drive g is set to a directory, not to a cue sheet, and is expected to be refused by name just
  // like c and q, which this test leaves unset.
  test::put_in_drive('g', d);
  const struct {
    mci::DeviceKind kind;
    std::string element;
    MCIERROR error;
  } cases[] = {
      {mci::DeviceKind::AutoSelect, d + "/missing.wav", MCIERR_FILE_NOT_FOUND},
      {mci::DeviceKind::AutoSelect, d + "/missing.mid", MCIERR_FILE_NOT_FOUND},
      {mci::DeviceKind::AutoSelect, d, MCIERR_FILE_NOT_FOUND},
      {mci::DeviceKind::AutoSelect, "", MCIERR_FILENAME_REQUIRED},
      {mci::DeviceKind::AutoSelect, d + "/text.wav", MCIERR_INVALID_FILE},
      {mci::DeviceKind::AutoSelect, d + "/empty.wav", MCIERR_INVALID_FILE},
      {mci::DeviceKind::AutoSelect, d + "/noise.mid", MCIERR_INVALID_FILE},
      {mci::DeviceKind::AutoSelect, d + "/truncated.mid", MCIERR_INVALID_FILE},
      {mci::DeviceKind::CDAudio, "e:", MCIERR_DEVICE_NOT_READY},
      {mci::DeviceKind::CDAudio, "g:", MCIERR_INVALID_DEVICE_NAME},
      {mci::DeviceKind::CDAudio, "c:", MCIERR_INVALID_DEVICE_NAME},
      {mci::DeviceKind::CDAudio, "q:", MCIERR_INVALID_DEVICE_NAME},
      {mci::DeviceKind::CDAudio, d + "/gone.cue", MCIERR_INVALID_DEVICE_NAME},
  };
  for (const auto& c : cases) {
    // Reset for each case, so that the code left by the previous failure cannot satisfy the check.
    MCIERROR err = 0;
    EXPECT_EQ(mci::open(c.kind, c.element, err), nullptr) << c.element;
    EXPECT_EQ(err, c.error) << c.element << ": " << mciGetErrorString(err);
    EXPECT_FALSE(mciGetErrorString(err).empty());
  }
  // A WAV that claims ten seconds but holds a tenth of one plays what it holds.
  write_bytes(d + "/lying.wav", wav(22050, 440, 2205, 220500));
  MCIERROR err = 0;
  auto dev = mci::open(mci::DeviceKind::AutoSelect, d + "/lying.wav", err);
  ASSERT_TRUE(dev) << mciGetErrorString(err);
  DWORD length = 0;
  dev->length(length);
  // 2205 frames at 22050 Hz are 100 ms; the claimed size would have given 10000.
  EXPECT_EQ(length, 100u);
  EXPECT_EQ(dev->set_time_format(MCI_FORMAT_TMSF), MCIERR_BAD_TIME_FORMAT);
  // 5000 ms lies inside the claimed length but beyond the real one, so these checks also show that
  // the range is tested against what the file holds.
  EXPECT_EQ(dev->seek(5000), MCIERR_OUTOFRANGE);
  EXPECT_EQ(dev->play(5000, 0), MCIERR_OUTOFRANGE);
}

TEST(Sequencer, PlaysASongThroughTheSynthesizer) {
  ::unsetenv("QUBA_SOUNDFONT");
  ::unsetenv("QUBA_SOUNDFONT_DIR");
  CaptureDir capture;
  MessageLog log;
  // The upper-case extension checks that the automatic choice of device ignores case.
  const std::string path = capture.dir() + "/note.MID";
  write_bytes(path, midi());
  MCIERROR err = 0;
  auto dev = mci::open(mci::DeviceKind::AutoSelect, path, err);
  ASSERT_TRUE(dev) << mciGetErrorString(err);
  EXPECT_EQ(dev->kind(), mci::DeviceKind::Sequencer);
  DWORD length = 0;
  dev->length(length);
  EXPECT_EQ(length, 500u);
  ASSERT_EQ(dev->play(std::nullopt, kWindow), 0u);
  ASSERT_TRUE(log.wait_for(MM_MCINOTIFY, 1));
  EXPECT_EQ(notifies(log)[0].wparam, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_TRUE(dev->at_end());
  EXPECT_EQ(dev->mode(), MCI_MODE_STOP);
  dev.reset();
  const auto s = capture.finish();
  EXPECT_GT(peak(s), 0.05f);
  // The note is measured from its onset, not from the first sample that is not zero: the
  // synthesizer's reverb keeps an offset near 1e-8 in its output from its first block on,
  // and the song starts as many blocks later as the unpaced output has mixed meanwhile.
  const size_t start = audio_test::first_sound(s, 0, 1e-4f);  // above -80 dBFS
  // The window runs from 50 ms to 300 ms after the onset, past the attack and well before the note
  // ends at 500 ms.
  EXPECT_NEAR(pitch(s, start + 2205, start + 13230), 523.0, 30.0) << "C5";
}

TEST(Sequencer, NoSoundfontNoDevice) {
  CaptureDir capture;
  ::setenv("QUBA_SOUNDFONT", "/nonexistent/none.sf2", 1);
  ::setenv("QUBA_SOUNDFONT_DIR", capture.dir().c_str(), 1);
  write_bytes(capture.dir() + "/note.mid", midi());
  MCIERROR err = 0;
  // The song itself is valid and plays in the test above. With neither variable leading to a
  // soundfont, the failure comes at open and not later at play.
  EXPECT_EQ(mci::open(mci::DeviceKind::AutoSelect, capture.dir() + "/note.mid", err), nullptr);
  EXPECT_EQ(err, MCIERR_SEQ_NOMIDIPRESENT);
  ::unsetenv("QUBA_SOUNDFONT");
  ::unsetenv("QUBA_SOUNDFONT_DIR");
}

// A disc of twelve tracks, 0.2 s or 8820 frames each, opened in drive e. Tests that read the
// capture reset dev_ first, so the device is closed before the sound is collected.
class CDAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (capture_.dir() + "/config").c_str(), 1);
    test::put_in_drive('e', test::make_audio_cd(capture_.dir(), "twelve", 12, 0.2));
    MCIERROR err = 0;
    dev_ = mci::open(mci::DeviceKind::CDAudio, "e:", err);
    ASSERT_TRUE(dev_) << mciGetErrorString(err);
    // In this format the track is the low byte, followed by minute, second and frame. A bare 11
    // therefore means the start of track 11.
    ASSERT_EQ(dev_->set_time_format(MCI_FORMAT_TMSF), 0u);
  }
  CaptureDir capture_;
  std::unique_ptr<mci::Device> dev_;
};

TEST_F(CDAudio, PlaysFromATrackToTheEndOfTheDisc) {
  MessageLog log;
  DWORD tracks = 0, pos = 0;
  dev_->number_of_tracks(tracks);
  EXPECT_EQ(tracks, 12u);
  dev_->position(pos);
  EXPECT_EQ(pos, 1u) << "track 1, 0:00:00";
  ASSERT_EQ(auxSetVolume(AUX_CDAUDIO, 0x80008000), MMSYSERR_NOERROR);
  // Starting at track 11 leaves two tracks to play, which is the length measured at the end.
  ASSERT_EQ(dev_->seek(11), 0u);
  dev_->position(pos);
  EXPECT_EQ(pos, 11u);
  ASSERT_EQ(dev_->play(std::nullopt, kWindow), 0u);
  ASSERT_TRUE(log.wait_for(MM_MCINOTIFY, 1));
  EXPECT_EQ(notifies(log)[0].wparam, MCI_NOTIFY_SUCCESSFUL);
  dev_->position(pos);
  // Only the track byte is compared, since the time within track 12 is not zero at the end of the
  // disc.
  EXPECT_EQ(MCI_TMSF_TRACK(pos), 12u);
  EXPECT_TRUE(dev_->at_end());
  // Tracks count from 1 to 12 here, so both neighbours of that range are refused.
  EXPECT_EQ(dev_->play(13, kWindow), MCIERR_OUTOFRANGE);
  EXPECT_EQ(dev_->play(0, kWindow), MCIERR_OUTOFRANGE);
  dev_.reset();
  const auto s = capture_.finish();
  const size_t start = audio_test::first_sound(s);
  // Track 12 begins 8820 frames after track 11. The 500 frames skipped at the front of each
  // window, and the early end at 8000, keep the change of track out of both measurements.
  EXPECT_NEAR(pitch(s, start + 500, start + 8000), test::tone_of_track(11), 15.0);
  EXPECT_NEAR(pitch(s, start + 8820 + 500, start + 8820 + 8000), test::tone_of_track(12), 15.0);
  EXPECT_NEAR(peak(s, start, start + 8000), 0.25f, 0.02f) << "half scale at half the CD volume";
  size_t last = start;
  for (size_t i = start; 2 * i + 1 < s.size(); ++i) {
    if (std::fabs(s[2 * i]) > 0.01f) last = i;
  }
  EXPECT_NEAR(double(last - start), 2 * 8820.0, 60.0) << "two tracks of 0.2 s, then silence";
}

TEST_F(CDAudio, SilentAtCDVolumeZeroAndAStopAborts) {
  MessageLog log;
  // Volume 0 silences the output but does not hold back the play: the mode is still playing, and
  // the stop still yields an aborted notification.
  ASSERT_EQ(auxSetVolume(AUX_CDAUDIO, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(dev_->play(1, kWindow), 0u);
  EXPECT_EQ(dev_->mode(), MCI_MODE_PLAY);
  audio_test::wait_output_frames(4410);
  dev_->stop();
  EXPECT_EQ(dev_->mode(), MCI_MODE_STOP);
  ASSERT_EQ(notifies(log).size(), 1u);
  EXPECT_EQ(notifies(log)[0].wparam, MCI_NOTIFY_ABORTED);
  dev_.reset();
  // The comparison is exact, so even a faint residue in the capture fails the test.
  EXPECT_EQ(peak(capture_.finish()), 0.0f);
}

TEST(CDAudioImage, CutShortWhilePlayingFailsThePlay) {
  CaptureDir capture;
  ::unsetenv("SDL_DISKAUDIODELAY");  // at the disc's pace: the reader is still reading
  ::setenv("XDG_CONFIG_HOME", (capture.dir() + "/config").c_str(), 1);
  MessageLog log;
  test::put_in_drive('f', test::make_audio_cd(capture.dir(), "long", 2, 4.0));
  MCIERROR err = 0;
  auto dev = mci::open(mci::DeviceKind::CDAudio, "f:", err);
  ASSERT_TRUE(dev);
  ASSERT_EQ(dev->play(std::nullopt, kWindow), 0u);
  // A CD second is 75 sectors of 2352 bytes. The disc was made with two tracks of 4 s, so the file
  // shrinks from eight seconds to one after the play has begun.
  std::filesystem::resize_file(capture.dir() + "/long.bin", 2352 * 75);  // one second left
  ASSERT_TRUE(log.wait_for(MM_MCINOTIFY, 1));
  EXPECT_EQ(notifies(log)[0].wparam, MCI_NOTIFY_FAILURE);
  EXPECT_EQ(dev->mode(), MCI_MODE_STOP);
  // This separates a failed play from a finished one, as both leave the mode stopped.
  EXPECT_FALSE(dev->at_end());
  // The disc gone: the next open finds an empty drive.
  std::filesystem::remove(capture.dir() + "/long.bin");
  EXPECT_EQ(mci::open(mci::DeviceKind::CDAudio, "f:", err), nullptr);
  EXPECT_EQ(err, MCIERR_DEVICE_NOT_READY);
}

}  // namespace
}  // namespace quba
