// Wave output heard through SDL's disk driver: what is written comes out, in order, at
// the device volume, and every buffer comes back exactly once.
#include <algorithm>
#include <cmath>
#include <future>
#include <numeric>

#include "support/audio_capture.h"
#include "system/audio/wave_voice.h"

namespace quba {
namespace {

using audio_test::Buffer;
using audio_test::CaptureDir;
using audio_test::MessageLog;
using audio_test::pcm_format;

// Not a real window, only a value to look for in the logged messages; being nonzero, it makes
// open_or_fail ask for window callbacks.
constexpr HWND kWindow = 0x4242;

// Samples are interleaved left, right, so the vector holds twice as many values as frames.
std::vector<int16_t> constant_s16(size_t frames, int16_t left, int16_t right) {
  std::vector<int16_t> v(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    v[2 * i] = left;
    v[2 * i + 1] = right;
  }
  return v;
}

// A window of 0 opens the device with no callback, so such a test has to watch the header flags
// instead of messages. A failed open is recorded but does not stop the caller, which then goes on
// with a null handle.
HWAVEOUT open_or_fail(const WAVEFORMATEX& f, HWND window = kWindow) {
  HWAVEOUT h = nullptr;
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, window, 0, window ? CALLBACK_WINDOW : CALLBACK_NULL),
            MMSYSERR_NOERROR);
  return h;
}

// The device knows a buffer by the address of its header, so the vector must neither grow nor go
// away until every buffer is back. Writing the same buffers again is fine once they are done, even
// if still prepared. A failed assertion leaves only this helper, not the calling test.
void write_all(HWAVEOUT h, std::vector<Buffer>& buffers) {
  for (Buffer& b : buffers) {
    ASSERT_EQ(waveOutPrepareHeader(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
}

// Runs of equal stereo frames in the capture, silence skipped: (left, right, frames).
struct Run {
  float left, right;
  size_t frames;
};
// Levels are compared exactly, which suits constant sounds at the output rate. Silence does not
// end a run: frames 0.5, 0.5, 0, 0.5 give one run of 3. Neighbouring sounds must therefore differ
// in level to be told apart.
std::vector<Run> runs_of(const std::vector<float>& s) {
  std::vector<Run> runs;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    // Only a frame silent on both sides is skipped; one with a single sounding channel still
    // counts.
    if (s[i] == 0 && s[i + 1] == 0) continue;
    if (!runs.empty() && runs.back().left == s[i] && runs.back().right == s[i + 1]) {
      ++runs.back().frames;
    } else {
      runs.push_back({s[i], s[i + 1], 1});
    }
  }
  return runs;
}

TEST(WaveOut, DeviceCountCapsAndBadIds) {
  CaptureDir capture;
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_TRUE(caps.dwSupport & WAVECAPS_VOLUME);
  EXPECT_TRUE(caps.dwSupport & WAVECAPS_LRVOLUME);
  EXPECT_EQ(caps.wChannels, 2);

  EXPECT_EQ(waveOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  // A recognisable pattern, so that a failed query writing to the word would show.
  DWORD volume = 0x12345678;
  // The volume calls take a device number in place of a handle. With one device, 0 is the only
  // valid number and 1 is the first bad one.
  EXPECT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(1), &volume), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(volume, 0x12345678u) << "a failed query leaves the word alone";
  EXPECT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(1), 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(0), &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0xFFFFFFFFu) << "a device never set is at full volume";

  const WAVEFORMATEX f = pcm_format(2, 44100, 16);
  HWAVEOUT h = nullptr;
  EXPECT_EQ(waveOutOpen(&h, 1, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutClose(reinterpret_cast<HWAVEOUT>(0x7777777)), MMSYSERR_INVALHANDLE);
}

TEST(WaveOut, FormatsTheDeviceCannotTakeAreRefused) {
  CaptureDir capture;
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    MMRESULT result;
  };
  // Format tag 2 is ADPCM. Its 4-bit samples are packed in blocks, so the block size is set by
  // hand.
  WAVEFORMATEX adpcm = pcm_format(1, 22050, 4, 2);
  adpcm.nBlockAlign = 256;
  // Two 16-bit channels need 4 bytes a frame. Everything else here is valid, so only the 3 can
  // cause the refusal.
  WAVEFORMATEX misaligned = pcm_format(2, 44100, 16);
  misaligned.nBlockAlign = 3;
  const Case cases[] = {
      {"16-bit stereo", pcm_format(2, 44100, 16), MMSYSERR_NOERROR},
      {"8-bit mono 11025", pcm_format(1, 11025, 8), MMSYSERR_NOERROR},
      {"24-bit 6 channels 48000", pcm_format(6, 48000, 24), MMSYSERR_NOERROR},
      {"32-bit 8 channels 96000", pcm_format(8, 96000, 32), MMSYSERR_NOERROR},
      {"float", pcm_format(2, 22050, 32, WAVE_FORMAT_IEEE_FLOAT), MMSYSERR_NOERROR},
      {"ADPCM", adpcm, WAVERR_BADFORMAT},
      {"12-bit", pcm_format(1, 44100, 12), WAVERR_BADFORMAT},
      {"16-bit float", pcm_format(1, 44100, 16, WAVE_FORMAT_IEEE_FLOAT), WAVERR_BADFORMAT},
      {"no channels", pcm_format(0, 44100, 16), WAVERR_BADFORMAT},
      {"9 channels", pcm_format(9, 44100, 16), WAVERR_BADFORMAT},
      {"rate 0", pcm_format(2, 0, 16), WAVERR_BADFORMAT},
      {"block align not channels * bytes", misaligned, WAVERR_BADFORMAT},
  };
  for (const Case& c : cases) {
    // A query opens nothing and needs no place for a handle, yet it must give the same answer as
    // the real open below.
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &c.format, 0, 0, WAVE_FORMAT_QUERY), c.result) << c.what;
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL), c.result) << c.what;
    if (c.result == MMSYSERR_NOERROR) {
      EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    } else {
      // A refused open must not leave anything that looks like a handle.
      EXPECT_EQ(h, nullptr) << c.what;
    }
  }
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, nullptr, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_INVALPARAM);
}

TEST(WaveOut, BuffersPlayInOrderAndComeBackOnceEach) {
  CaptureDir capture;
  MessageLog messages;
  HWAVEOUT h = open_or_fail(pcm_format(2, 44100, 16));
  ASSERT_TRUE(messages.wait_for(MM_WOM_OPEN, 1));
  // Each buffer has its own level, so each forms its own run in the capture and the order of runs
  // is the order of play. The right channel is negated to expose swapped channels.
  const int16_t levels[] = {1000, 2000, 3000, 4000, 5000};
  std::vector<Buffer> buffers;
  for (int16_t l : levels) buffers.emplace_back(audio_test::bytes_of(constant_s16(3000, l, int16_t(-l))));
  // This field belongs to the application; the value must still be there when the buffer comes
  // back.
  buffers.back().header.dwUser = 77;
  ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);  // all queued before output begins
  write_all(h, buffers);
  // The pause makes this check steady: no buffer can have been played yet, so none may carry the
  // done flag.
  for (Buffer& b : buffers) EXPECT_EQ(audio_test::flags_of(b.header), WHDR_PREPARED | WHDR_INQUEUE);
  ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(messages.wait_for(MM_WOM_DONE, buffers.size()));
  // More output goes by before the messages are counted, which gives a wrongly repeated one time
  // to arrive.
  ASSERT_TRUE(audio_test::wait_output_frames(4096));

  const auto done = messages.of(MM_WOM_DONE);
  ASSERT_EQ(done.size(), buffers.size()) << "every buffer exactly once";
  for (size_t i = 0; i < buffers.size(); ++i) {
    EXPECT_EQ(done[i].window, kWindow);
    EXPECT_EQ(done[i].wparam, WPARAM(reinterpret_cast<std::uintptr_t>(h)));
    EXPECT_EQ(done[i].lparam, LPARAM(reinterpret_cast<std::intptr_t>(&buffers[i].header))) << i;
    EXPECT_EQ(audio_test::flags_of(buffers[i].header), WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(h, &buffers[i].header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Unpreparing takes away only the prepared flag; the done flag stays.
    EXPECT_EQ(audio_test::flags_of(buffers[i].header), WHDR_DONE);
  }
  EXPECT_EQ(buffers.back().header.dwUser, 77u);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_TRUE(messages.wait_for(MM_WOM_CLOSE, 1));

  const auto runs = runs_of(capture.finish());
  ASSERT_EQ(runs.size(), std::size(levels));
  for (size_t i = 0; i < runs.size(); ++i) {
    // 16-bit samples are scaled by 32768, so 1000 comes out as about 0.0305. At full volume and
    // the output rate nothing else changes them.
    EXPECT_FLOAT_EQ(runs[i].left, levels[i] / 32768.0f);
    EXPECT_FLOAT_EQ(runs[i].right, -levels[i] / 32768.0f);
    EXPECT_EQ(runs[i].frames, 3000u);
  }
}

TEST(WaveOut, VolumeIsAppliedPerChannel) {
  CaptureDir capture;
  // The low word is the left channel and the high word the right: left at full volume, right at
  // 0x4000 of 0xFFFF, about a quarter.
  ASSERT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(0), 0x4000FFFF), MMSYSERR_NOERROR);
  HWAVEOUT h = open_or_fail(pcm_format(2, 44100, 16), 0);
  DWORD v = 0;
  EXPECT_EQ(waveOutGetVolume(h, &v), MMSYSERR_NOERROR) << "a handle stands for its device";
  EXPECT_EQ(v, 0x4000FFFFu);
  std::vector<Buffer> buffers;
  buffers.emplace_back(audio_test::bytes_of(constant_s16(2000, 16384, 16384)));
  write_all(h, buffers);
  // The first pass must be over before the volume drops, or the silence would cut into it; the
  // header must also be back before it can be written again.
  audio_test::wait_done(buffers[0].header);
  // 0 silences the voice; the same buffer again must not be heard.
  ASSERT_EQ(waveOutSetVolume(h, 0), MMSYSERR_NOERROR);
  write_all(h, buffers);
  audio_test::wait_done(buffers[0].header);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  const auto runs = runs_of(capture.finish());
  // Had the second pass been heard at another level there would be a second run, and at the same
  // level the run would be longer than 2000 frames.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FLOAT_EQ(runs[0].left, 0.5f);
  EXPECT_NEAR(runs[0].right, 0.5f * 0x4000 / 65535.0f, 1e-6);
  EXPECT_EQ(runs[0].frames, 2000u);
}

// A volume whose file write hangs (a disk that does not answer) holds up neither the
// mixer nor the new level: a buffer written meanwhile plays to its end at that level.
TEST(WaveOut, StuckVolumeFileNeverDelaysTheMixer) {
  CaptureDir capture;
  auto engine = audio::Engine::get();
  ASSERT_TRUE(engine);
  // The hook fulfils the first promise once the setter has reached the file write; the test
  // fulfils the second to let the write go on. A promise can be set only once, so no other volume
  // may be written while the hook is in place.
  std::promise<void> entered, release;
  // A shared future can be copied into the hook, whereas a plain one can only be moved.
  std::shared_future<void> released = release.get_future().share();
  // The write is held until the buffer has played; a mixer that waits for it would stall
  // until the hold gives up, and the setter would then be done before the buffer.
  engine->volumes().set_persist_hook([&entered, released] {
    entered.set_value();
    // The time limit keeps a failing run from hanging for good.
    released.wait_for(std::chrono::seconds(20));
  });
  // The call blocks inside the hook, so it needs a thread of its own.
  auto setter = std::async(std::launch::async, [] { return waveOutSetVolume(reinterpret_cast<HWAVEOUT>(0), 0x80008000); });
  // The buffer may be written only once the file write is known to be held; otherwise it could
  // play before there was anything to wait for.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  HWAVEOUT h = open_or_fail(pcm_format(2, 44100, 16), 0);
  std::vector<Buffer> buffers;
  buffers.emplace_back(audio_test::bytes_of(constant_s16(3000, 16384, 16384)));
  write_all(h, buffers);
  audio_test::wait_done(buffers[0].header);
  // Taken before the write is released, so that playing which finishes later cannot count as
  // success.
  const bool played_while_stuck = audio_test::flags_of(buffers[0].header) & WHDR_DONE;
  // A wait of zero only polls: a timeout means the setter is still held in the hook.
  EXPECT_EQ(setter.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the buffer played only after the volume file was written";
  // This has to come before the setter's result is fetched, which would otherwise sit out the
  // whole hold.
  release.set_value();
  EXPECT_EQ(setter.get(), MMSYSERR_NOERROR);
  // The hook refers to a local promise of this test, so it must be gone before the test returns.
  engine->volumes().set_persist_hook(nullptr);
  EXPECT_TRUE(played_while_stuck) << "the mixer waited for the volume file";
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  DWORD stored = 0;
  EXPECT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(0), &stored), MMSYSERR_NOERROR);
  EXPECT_EQ(stored, 0x80008000u);
  engine.reset();

  const auto runs = runs_of(capture.finish());
  ASSERT_EQ(runs.size(), 1u);
  // 16384 is 0.5 and the new volume about one half, which gives about 0.25. The sound had the new
  // level although the file was not yet written.
  EXPECT_NEAR(runs[0].left, 0.5f * 0x8000 / 65535.0f, 1e-6);
  EXPECT_NEAR(runs[0].right, 0.5f * 0x8000 / 65535.0f, 1e-6);
  EXPECT_EQ(runs[0].frames, 3000u);
  // A separate object on the same path does not share the engine's copy, so this checks that the
  // value reached the file.
  EXPECT_EQ(audio::MixerVolumes(audio::MixerVolumes::default_path()).get(audio::VolumeId::WaveOut), 0x80008000u);
}

TEST(WaveOut, PausedBuffersWaitAndRestartPlaysThem) {
  CaptureDir capture;
  MessageLog messages;
  HWAVEOUT h = open_or_fail(pcm_format(2, 44100, 16));
  ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
  std::vector<Buffer> buffers;
  buffers.emplace_back(audio_test::bytes_of(constant_s16(1000, 8000, 8000)));
  write_all(h, buffers);
  ASSERT_TRUE(audio_test::wait_output_frames(44100));  // a second of output goes by
  EXPECT_TRUE(messages.of(MM_WOM_DONE).empty());
  EXPECT_TRUE(audio_test::flags_of(buffers[0].header) & WHDR_INQUEUE);
  EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING) << "close refused while buffers are queued";
  EXPECT_EQ(waveOutUnprepareHeader(h, &buffers[0].header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  // A queued header cannot be queued a second time; the 1000 frames counted at the end confirm
  // that the refused write added nothing.
  EXPECT_EQ(waveOutWrite(h, &buffers[0].header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(messages.wait_for(MM_WOM_DONE, 1));
  // The refused close must have left the handle usable, since restart and this second close both
  // work on it.
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  const auto runs = runs_of(capture.finish());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].frames, 1000u);
}

TEST(WaveOut, ResetHandsEveryBufferBackAndSilencesTheVoice) {
  CaptureDir capture;
  ::unsetenv("SDL_DISKAUDIODELAY");  // real-time pace: the reset lands well inside the sound
  MessageLog messages;
  HWAVEOUT h = open_or_fail(pcm_format(2, 44100, 16));
  std::vector<Buffer> buffers;
  // Eight buffers of one second each, so nearly all the sound is still ahead when the reset comes.
  for (int i = 0; i < 8; ++i) buffers.emplace_back(audio_test::bytes_of(constant_s16(44100, 6000, 6000)));
  write_all(h, buffers);
  ASSERT_TRUE(audio_test::wait_output_frames(4096));
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  // Handed back by the time reset returns: in order, exactly once.
  const auto done = messages.of(MM_WOM_DONE);
  // There is no waiting here on purpose: the messages must already be in the log when the reset
  // returns.
  ASSERT_EQ(done.size(), buffers.size());
  for (size_t i = 0; i < buffers.size(); ++i) {
    EXPECT_EQ(done[i].lparam, LPARAM(reinterpret_cast<std::intptr_t>(&buffers[i].header)));
    EXPECT_EQ(audio_test::flags_of(buffers[i].header), WHDR_PREPARED | WHDR_DONE);
  }
  // This gives a buffer handed back twice time to show up, and records the output that must be
  // silent after the reset.
  ASSERT_TRUE(audio_test::wait_output_frames(8192));
  EXPECT_EQ(messages.of(MM_WOM_DONE).size(), buffers.size()) << "nothing comes back twice";
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  const auto samples = capture.finish();
  // The result is a frame index, while the optional second argument is a sample index, hence the
  // factor of 2 further down. With no sound found, it is the total number of frames.
  const size_t start = audio_test::first_sound(samples);
  size_t end = start;
  while (end < samples.size() / 2 && samples[2 * end] != 0) ++end;
  EXPECT_GT(end - start, 0u);
  EXPECT_LT(end - start, 8u * 44100) << "reset cut the sound short";
  EXPECT_EQ(audio_test::first_sound(samples, 2 * end), samples.size() / 2) << "silence after reset";
}

// Plays one buffer of `format_a` holding `a` and one of `format_b` holding `b` from the
// same mixed block on, to their ends.
void play_together(const WAVEFORMATEX& format_a, std::vector<char> a, const WAVEFORMATEX& format_b,
                   std::vector<char> b) {
  HWAVEOUT ha = open_or_fail(format_a, 0);
  HWAVEOUT hb = open_or_fail(format_b, 0);
  std::vector<Buffer> ba, bb;
  ba.emplace_back(std::move(a));
  bb.emplace_back(std::move(b));
  // Both voices are held back so that the first one written cannot start ahead of the other.
  waveOutPause(ha);
  waveOutPause(hb);
  write_all(ha, ba);
  write_all(hb, bb);
  {
    auto engine = audio::Engine::get();
    // With the engine's lock held across both restarts, no block can be mixed with only one voice
    // running. The scope ends before the waits, because holding the lock would stop the sound
    // being waited for.
    std::lock_guard lock(engine->mutex());
    waveOutRestart(ha);
    waveOutRestart(hb);
  }
  audio_test::wait_done(ba[0].header);
  audio_test::wait_done(bb[0].header);
  waveOutClose(ha);
  waveOutClose(hb);
}

TEST(WaveOut, TwoVoicesAreMixed) {
  CaptureDir capture;
  play_together(pcm_format(2, 44100, 16), audio_test::bytes_of(constant_s16(44100, 8192, 4096)),
                pcm_format(1, 44100, 16), audio_test::bytes_of(std::vector<int16_t>(44100, 4096)));
  size_t both = 0;
  for (const auto& r : runs_of(capture.finish())) {
    // The stereo voice gives 0.25 and 0.125, and the mono voice adds 0.125 to both sides: 0.375
    // left and 0.25 right. Frames with one voice alone have other levels and are not counted.
    if (r.left == 0.375f && r.right == 0.25f) both += r.frames;
  }
  EXPECT_GT(both, 40000u) << "the two voices sound together, added";
}

// Two loud voices add up past full scale: the mixer turns the sum down below full scale
// instead of clipping it there. Each alone stays below the bound checked.
TEST(WaveOut, TwoLoudVoicesAreTurnedDownNotClipped) {
  CaptureDir capture;
  // 30000 is about 0.916 of full scale, so two such voices would add up to about 1.83.
  const std::vector<int16_t> loud_pcm = constant_s16(22050, 30000, -30000);
  play_together(pcm_format(2, 44100, 16), audio_test::bytes_of(loud_pcm), pcm_format(2, 44100, 16),
                audio_test::bytes_of(loud_pcm));
  float peak = 0;
  std::size_t loud = 0;
  for (float v : capture.finish()) {
    peak = std::max(peak, std::fabs(v));
    if (std::fabs(v) > 0.9f) ++loud;
  }
  EXPECT_LE(peak, 0.99f) << "the sum reached full scale";
  // The two channels hold 44100 samples of this sound, so nearly half must stay above 0.9; a mixer
  // that turned the sum down much too far would fail here.
  EXPECT_GT(loud, 20000u) << "the voices were not heard near full scale";
}

// One format conversion: what a buffer of `format` holding `bytes` sounds like.
void play_one(const WAVEFORMATEX& format, std::vector<char> bytes) {
  HWAVEOUT h = open_or_fail(format, 0);
  std::vector<Buffer> buffers;
  buffers.emplace_back(std::move(bytes));
  write_all(h, buffers);
  // Closing is refused while a buffer is queued, so the sound has to finish first.
  audio_test::wait_done(buffers[0].header);
  waveOutClose(h);
}

TEST(WaveOut, SampleFormatsAreConverted) {
  CaptureDir capture;
  // 8-bit: 0xC0 is +0.5, 0x40 is -0.5.
  play_one(pcm_format(2, 44100, 8), std::vector<char>(2000, char(0xC0)));
  // 24-bit: 0x200000 is +0.25.
  std::vector<char> s24;
  // The bytes are little-endian, with the highest one last.
  for (int i = 0; i < 1000 * 2; ++i) s24.insert(s24.end(), {0x00, 0x00, 0x20});
  play_one(pcm_format(2, 44100, 24), s24);
  // Float, mono: doubled to both channels.
  play_one(pcm_format(1, 44100, 32, WAVE_FORMAT_IEEE_FLOAT), audio_test::bytes_of(std::vector<float>(1000, -0.125f)));
  // Extensible, 32-bit integer stereo.
  WAVEFORMATEXTENSIBLE ext{};
  ext.Format = pcm_format(2, 44100, 32, WAVE_FORMAT_EXTENSIBLE);
  // The size of the fields that follow the basic format: 2 bytes of valid bits, 4 of channel mask
  // and 16 of subformat.
  ext.Format.cbSize = 22;
  ext.wValidBitsPerSample = 32;
  ext.dwChannelMask = 3;
  ext.SubFormat = {1, 0, 0x10, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  // The format travels by reference because the fields behind it are needed too; a copy of the
  // basic part would lose them. 0x30000000 out of 0x80000000 is 0.375.
  play_one(ext.Format, audio_test::bytes_of(std::vector<int32_t>(2000, 0x30000000)));

  const auto runs = runs_of(capture.finish());
  // The four sounds have four different levels, so each gives exactly one run, in the order
  // played.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_FLOAT_EQ(runs[0].left, 0.5f);
  EXPECT_EQ(runs[0].frames, 1000u);
  EXPECT_FLOAT_EQ(runs[1].left, 0.25f);
  EXPECT_EQ(runs[1].frames, 1000u);
  EXPECT_FLOAT_EQ(runs[2].left, -0.125f);
  EXPECT_FLOAT_EQ(runs[2].right, -0.125f);
  EXPECT_EQ(runs[2].frames, 1000u);
  EXPECT_FLOAT_EQ(runs[3].right, 0.375f);
  EXPECT_EQ(runs[3].frames, 1000u);
}

TEST(WaveOut, HalfRateSoundIsResampledToTheOutputRate) {
  CaptureDir capture;
  // 1 kHz sine at 22050 Hz, 0.5 s, mono 16-bit.
  std::vector<int16_t> sine(11025);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t(std::lround(16000 * std::sin(2 * M_PI * 1000 * i / 22050.0)));
  play_one(pcm_format(1, 22050, 16), audio_test::bytes_of(sine));
  const auto s = capture.finish();
  const size_t start = audio_test::first_sound(s);
  // Compare the middle of the sound with the ideal 1 kHz sine at 44.1 kHz: the best
  // fitting phase, then the error power.
  double best = 1e9;
  // The resampler may delay the sound by a part of a frame, so the ideal sine is tried in steps of
  // an eighth of a frame, up to 5 frames either way.
  for (int shift = -40; shift <= 40; ++shift) {
    double err = 0, sig = 0;
    // About 22050 frames are expected; the ends are left out, where the sound meets silence.
    for (size_t i = 4000; i < 18000; ++i) {
      const double ideal = 16000 / 32768.0 * std::sin(2 * M_PI * 1000 * (double(i) + shift / 8.0) / 44100.0);
      const double got = s[2 * (start + i)];
      err += (got - ideal) * (got - ideal);
      sig += ideal * ideal;
    }
    // Error power relative to signal power: -60 dB is one part in a million.
    best = std::min(best, 10 * std::log10(err / sig));
  }
  EXPECT_LT(best, -60.0) << "error relative to the ideal sine, dB";
  RecordProperty("resample_error_db", std::to_string(best));
  // Searched from the back, passing over frames quieter than 0.0001, so that a faint tail does not
  // count as sound.
  size_t end = s.size() / 2;
  while (end > start && std::fabs(s[2 * (end - 1)]) < 1e-4) --end;
  EXPECT_NEAR(double(end - start), 22050.0, 64.0) << "twice the frames at twice the rate";
}

TEST(WaveOut, StoppedOutputHandsQueuedBuffersBack) {
  CaptureDir capture;
  MessageLog messages;
  HWAVEOUT h = open_or_fail(pcm_format(2, 44100, 16));
  std::vector<Buffer> buffers;
  // Ten seconds each, forty in all, so that the shutdown finds buffers still queued.
  for (int i = 0; i < 4; ++i) buffers.emplace_back(audio_test::bytes_of(constant_s16(441000, 100, 100)));
  write_all(h, buffers);
  audio::Engine::shutdown();  // the output goes away under the open handle
  // Checked without waiting: every buffer must be back by the time the shutdown returns.
  EXPECT_EQ(messages.of(MM_WOM_DONE).size(), buffers.size());
  for (Buffer& b : buffers) EXPECT_TRUE(audio_test::flags_of(b.header) & WHDR_DONE);
  // A handle opened on the output that starts next never takes the old one's number.
  HWAVEOUT fresh = open_or_fail(pcm_format(2, 44100, 16));
  // If the number were used again, the calls on the old handle below would reach the new stream.
  EXPECT_NE(fresh, h);
  // The handle is gone with the stream; the calls fail without harm.
  EXPECT_EQ(waveOutUnprepareHeader(h, &buffers[0].header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(fresh), MMSYSERR_NOERROR);
}

TEST(WaveOut, NoSoundCardMeansNoWaveDevice) {
  CaptureDir capture("no-such-driver");
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  const WAVEFORMATEX f = pcm_format(2, 44100, 16);
  HWAVEOUT h = nullptr;
  EXPECT_NE(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  DWORD v = 7;
  // Number 0 is a valid device in the other tests; without a sound output it is refused too, and
  // the word is left alone.
  EXPECT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(0), &v), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(auxGetNumDevs(), 4u) << "the mixer's other controls are still there";
}

// A player as the clip's sound track uses the device: eight small buffers queued while
// paused, each refilled when its MM_WOM_DONE arrives. At the real-time pace the whole
// sound must come out whole: every sample, in order, with no gap.
TEST(WaveOut, StreamingRefilledOnDoneIsGapFree) {
  CaptureDir capture;
  ::unsetenv("SDL_DISKAUDIODELAY");  // the output runs at the pace of a sound card
  MessageLog messages;
  std::vector<int16_t> sound(2 * 22050);  // half a second, a ramp that never repeats a frame
  // Starts at 1, so the very first frame already counts as sound, and ends at 22050, within the
  // 16-bit range. Both channels of a frame get the same value.
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = int16_t(1 + i / 2);
  HWAVEOUT h = open_or_fail(pcm_format(2, 44100, 16));
  constexpr size_t kBytes = 8192;  // 46 ms each: 370 ms of lead for the refilling thread
  std::vector<Buffer> buffers;
  for (int i = 0; i < 8; ++i) buffers.emplace_back(std::vector<char>(kBytes));
  size_t next = 0;  // next byte of the sound
  // Returns whether anything was queued, so the result can be added to the count. The 88200 bytes
  // make 10 full buffers and a last one of 6280 bytes: 8 queued at the start and 3 as refills.
  auto queue = [&](Buffer& b) {
    const size_t n = std::min(kBytes, sound.size() * 2 - next);
    if (n == 0) return false;
    std::memcpy(b.data.data(), reinterpret_cast<const char*>(sound.data()) + next, n);
    // The last piece is shorter; at the full length, the old contents behind it would be played as
    // well.
    b.header.dwBufferLength = DWORD(n);
    next += n;
    EXPECT_EQ(waveOutPrepareHeader(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    return true;
  };
  waveOutPause(h);
  size_t written = 0;
  for (Buffer& b : buffers) written += queue(b);
  waveOutRestart(h);
  size_t handled = 0;
  // The count of written buffers grows inside the loop, which ends when nothing is left to queue
  // and every buffer has come back.
  while (handled < written) {
    // The log keeps all messages, so the wait is for a total, and the next unhandled message sits
    // at that index.
    ASSERT_TRUE(messages.wait_for(MM_WOM_DONE, handled + 1));
    auto* header = reinterpret_cast<WAVEHDR*>(messages.of(MM_WOM_DONE)[handled].lparam);
    ++handled;
    // Must come before the refill, which prepares the same header again.
    waveOutUnprepareHeader(h, header, sizeof(WAVEHDR));
    for (Buffer& b : buffers) {
      if (&b.header == header) written += queue(b);
    }
  }
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  const auto s = capture.finish();
  const size_t start = audio_test::first_sound(s);
  // Keeps the comparison below from reading past the end of the capture.
  ASSERT_LE(start + sound.size() / 2, s.size() / 2);
  size_t wrong = 0;
  // The rate is the output's own and the volume is full, so samples must match exactly, not just
  // closely.
  for (size_t i = 0; i < sound.size(); ++i) wrong += s[2 * start + i] != sound[i] / 32768.0f;
  EXPECT_EQ(wrong, 0u) << "samples missing, repeated or out of order";
  EXPECT_EQ(audio_test::first_sound(s, 2 * start + sound.size()), s.size() / 2) << "silence after the end";
}

TEST(WaveOut, ManyPassesLeaveNothingBehind) {
  CaptureDir capture;
  MessageLog messages;
  const WAVEFORMATEX f = pcm_format(1, 22050, 8);
  std::vector<Buffer> buffers;
  // 8-bit samples are centred on 0x80, so 0x90 is a quiet constant 0.125.
  for (int i = 0; i < 8; ++i) buffers.emplace_back(std::vector<char>(2048, char(0x90)));
  size_t written = 0;
  for (int pass = 0; pass < 1000; ++pass) {
    HWAVEOUT h = open_or_fail(f);
    ASSERT_NE(h, nullptr);
    waveOutPause(h);
    write_all(h, buffers);
    written += buffers.size();
    waveOutRestart(h);
    // In the other passes the reset follows the restart at once, so buffers are taken back at
    // various stages of playing.
    if (pass % 100 == 0) audio_test::wait_output_frames(1024);  // let some play out
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    for (Buffer& b : buffers) {
      // The prepared flag is masked out because it stays set until the unprepare below.
      ASSERT_EQ(audio_test::flags_of(b.header) & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
      ASSERT_EQ(waveOutUnprepareHeader(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  }
  // Eight buffers in each of 1000 passes: 8000 messages, whether a buffer was played or taken back
  // by the reset.
  EXPECT_EQ(messages.of(MM_WOM_DONE).size(), written);
  EXPECT_EQ(messages.of(MM_WOM_OPEN).size(), 1000u);
  EXPECT_EQ(messages.of(MM_WOM_CLOSE).size(), 1000u);
  auto e = audio::Engine::get();
  // The table of open handles belongs to the engine, so it is read under the engine's lock.
  std::lock_guard lock(e->mutex());
  EXPECT_TRUE(e->wave_handles.empty());
}

}  // namespace
}  // namespace quba
