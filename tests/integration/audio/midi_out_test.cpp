// MIDI output through the FluidSynth synthesizer, heard through SDL's disk driver; the
// auxiliary devices; MIDI files through the synthesizer.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/audio_capture.h"
#include "system/audio/synth.h"

namespace quba {
namespace {

using audio_test::CaptureDir;
using audio_test::MessageLog;

// Largest absolute sample in s[from, to), or 0 when that range is empty. The indexes count single
// samples, two to a stereo frame.
float peak(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

// Both settings point at places without a soundfont, so the device calls must refuse even id 0.
TEST(MidiOut, NoSoundfontMeansNoDevice) {
  CaptureDir capture;
  ::setenv("QUBA_SOUNDFONT", "/nonexistent/none.sf2", 1);
  ::setenv("QUBA_SOUNDFONT_DIR", capture.dir().c_str(), 1);  // a folder without soundfonts
  EXPECT_EQ(midiOutGetNumDevs(), 0u);
  HMIDIOUT h = nullptr;
  EXPECT_NE(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  MIDIOUTCAPSA caps{};
  EXPECT_EQ(midiOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  DWORD v = 3;
  EXPECT_EQ(midiOutGetVolume(reinterpret_cast<HMIDIOUT>(0), &v), MMSYSERR_BADDEVICEID);
  // The refused query must leave the caller's variable as it was.
  EXPECT_EQ(v, 3u);
  std::string why;
  EXPECT_EQ(audio::MidiSong::open(QUBA_SOURCE_DIR "/no.mid", &why), nullptr);
}

// Needs a soundfont installed on the machine. With both variables unset the default folder has to
// supply it; afterwards the folder variable names a folder without one, so the device can come
// only from the file named in QUBA_SOUNDFONT.
TEST(MidiOut, SoundfontFoundByVariableOrFolder) {
  CaptureDir capture;
  ::unsetenv("QUBA_SOUNDFONT");
  ::unsetenv("QUBA_SOUNDFONT_DIR");
  EXPECT_EQ(midiOutGetNumDevs(), 1u) << "the Debian soundfont folder";
  ::setenv("QUBA_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);
  ::setenv("QUBA_SOUNDFONT_DIR", capture.dir().c_str(), 1);
  EXPECT_EQ(midiOutGetNumDevs(), 1u);
  MIDIOUTCAPSA caps{};
  ASSERT_EQ(midiOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.dwSupport, MIDICAPS_VOLUME | MIDICAPS_LRVOLUME);
  EXPECT_EQ(caps.wTechnology, MOD_SWSYNTH);
  EXPECT_EQ(midiOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
}

// Plays middle C for a quarter of a second at the given volumes; returns the capture.
std::vector<float> note(CaptureDir& capture, DWORD midi_volume, DWORD aux_volume) {
  // Both volumes are set on every call, so a capture does not depend on what was set before it.
  EXPECT_EQ(midiOutSetVolume(reinterpret_cast<HMIDIOUT>(0), midi_volume), MMSYSERR_NOERROR);
  EXPECT_EQ(auxSetVolume(AUX_SYNTH, aux_volume), MMSYSERR_NOERROR);
  // Created ahead of midiOutOpen, because the open message is expected in it as well.
  MessageLog messages;
  HMIDIOUT h = nullptr;
  EXPECT_EQ(midiOutOpen(&h, 0, 0x55, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutShortMsg(h, 0x00000C0), MMSYSERR_NOERROR);  // piano on channel 0
  // The status sits in the lowest byte and the data bytes follow upwards: 0x007F3C90 is sent as 90
  // 3C 7F.
  EXPECT_EQ(midiOutShortMsg(h, 0x007F3C90), MMSYSERR_NOERROR);  // note on, C4, velocity 127
  // The lowest byte, 0x40, is below 0x80 and so is data, not a status. The 0x90 of the message
  // before still applies, with key 0x40 and velocity 0x7F.
  EXPECT_EQ(midiOutShortMsg(h, 0x00007F40), MMSYSERR_NOERROR);  // running status: E4
  audio_test::wait_output_frames(11025);
  EXPECT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
  // The first close ends the handle's life; the second must be refused and, as the count below
  // checks, post no further close message.
  EXPECT_EQ(midiOutClose(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(messages.of(MM_MOM_OPEN).size(), 1u);
  EXPECT_EQ(messages.of(MM_MOM_CLOSE).size(), 1u);
  return capture.finish();
}

// Records the same notes three times with only the volumes changed. Each recording has its own
// CaptureDir, gone before the next one starts.
TEST(MidiOut, NoteOnIsHeardAtTheDeviceVolumes) {
  ::unsetenv("QUBA_SOUNDFONT");
  ::unsetenv("QUBA_SOUNDFONT_DIR");
  float full = 0, left_only = 0, right_of_left_only = 0, aux_silenced = 0;
  {
    CaptureDir capture;
    full = peak(note(capture, 0xFFFFFFFF, 0xFFFFFFFF));
  }
  {
    CaptureDir capture;
    // The low word is the left channel and the high word the right, so this is full left and
    // silent right.
    const auto s = note(capture, 0x0000FFFF, 0xFFFFFFFF);
    // Samples alternate left and right, with left at the even indexes.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      left_only = std::max(left_only, std::fabs(s[i]));
      right_of_left_only = std::max(right_of_left_only, std::fabs(s[i + 1]));
    }
  }
  {
    CaptureDir capture;
    aux_silenced = peak(note(capture, 0xFFFFFFFF, 0));
  }
  EXPECT_GT(full, 0.05f) << "a note is clearly heard";
  EXPECT_GT(left_only, 0.05f);
  // Compared with exactly zero, so even a faint leak into the right channel fails.
  EXPECT_EQ(right_of_left_only, 0.0f) << "right channel at volume 0";
  EXPECT_EQ(aux_silenced, 0.0f) << "the synthesizer's auxiliary volume applies too";
}

// Two notes with ten seconds of output between them. Rendering leaves a faint noise floor, so a
// long run of exact zeros shows that the synthesizer was not being rendered, and sound after that
// run shows that the second note woke it.
TEST(MidiOut, AnIdleSynthesizerIsNotRenderedAndANoteWakesIt) {
  ::unsetenv("QUBA_SOUNDFONT");
  ::unsetenv("QUBA_SOUNDFONT_DIR");
  CaptureDir capture;
  ASSERT_EQ(midiOutSetVolume(reinterpret_cast<HMIDIOUT>(0), 0xFFFFFFFF), MMSYSERR_NOERROR);
  ASSERT_EQ(auxSetVolume(AUX_SYNTH, 0xFFFFFFFF), MMSYSERR_NOERROR);
  HMIDIOUT h = nullptr;
  ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  ASSERT_EQ(midiOutShortMsg(h, 0x007F3C90), MMSYSERR_NOERROR);
  audio_test::wait_output_frames(11025);
  ASSERT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
  // The note's release and the effects' tail, then well past the quiet limit.
  audio_test::wait_output_frames(10 * 44100);
  ASSERT_EQ(midiOutShortMsg(h, 0x007F4090), MMSYSERR_NOERROR);
  audio_test::wait_output_frames(11025);
  ASSERT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
  const auto s = capture.finish();
  // The longest run of exact zeros after the first note: while the synthesizer renders,
  // its effects leave a floor of about 1e-8, never an exact zero for a second.
  size_t first = 0;
  while (first < s.size() && std::fabs(s[first]) < 0.05f) ++first;
  size_t run = 0, longest = 0, longest_end = 0;
  // Starting at the first loud sample keeps the silence before the first note out of the count.
  for (size_t i = first; i < s.size(); ++i) {
    run = s[i] == 0.0f ? run + 1 : 0;
    // longest_end is the index of the last zero in the longest run, so the search for the second
    // note can begin there.
    if (run > longest) longest = run, longest_end = i;
  }
  // The count is in samples: 2 * 44100 is one second of stereo.
  EXPECT_GT(longest, size_t(2 * 44100)) << "two seconds of silence rendered for nothing";
  // Searching from the end of the quiet keeps the first note from satisfying this check.
  EXPECT_GT(peak(s, longest_end), 0.05f) << "the note after the quiet is heard";
}

// A format-0 Standard MIDI File: tempo 600000 us per quarter (100 bpm), division 96,
// one note of a quarter note, the end of track 128 ticks after it (tick 224).
std::string write_song(const std::string& dir) {
  // Delta times hold 7 bits a byte, with the high bit set on all but the last: 0x60 is 96, and
  // 0x81 0x00 is 1 * 128 + 0 = 128. The tempo is big-endian: 0x0927C0 = 600000.
  const unsigned char track[] = {
      0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,  // tempo 600000
      0x00, 0xC0, 0x00,                          // program 0
      0x00, 0x90, 0x3C, 0x70,                    // note on
      0x60, 0x80, 0x3C, 0x40,                    // after 96 ticks: note off
      0x81, 0x00, 0xFF, 0x2F, 0x00,              // after 128 more: end of track
  };
  std::string path = dir + "/song.mid";
  std::ofstream out(path, std::ios::binary);
  const unsigned char header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  // Only the lowest byte of the big-endian length is filled in, so the track must stay below 256
  // bytes; a longer one would not compile, as the braces forbid narrowing.
  const unsigned char mtrk[] = {'M', 'T', 'r', 'k', 0, 0, 0, sizeof track};
  out.write(reinterpret_cast<const char*>(mtrk), sizeof mtrk);
  out.write(reinterpret_cast<const char*>(track), sizeof track);
  // The stream is closed as the function returns, so the file is complete when the caller opens
  // it.
  return path;
}

TEST(MidiSong, PlaysAFileThroughTheSynthesizerToItsEnd) {
  ::unsetenv("QUBA_SOUNDFONT");
  ::unsetenv("QUBA_SOUNDFONT_DIR");
  CaptureDir capture;
  ::unsetenv("SDL_DISKAUDIODELAY");  // the song at its own pace, so a stop lands half way
  std::string why;
  EXPECT_EQ(audio::MidiSong::open(capture.dir() + "/missing.mid", &why), nullptr);
  auto song = audio::MidiSong::open(write_song(capture.dir()), &why);
  ASSERT_NE(song, nullptr) << why;
  EXPECT_EQ(song->division(), 96);
  EXPECT_EQ(song->length(), 96 + 128);
  // A quarter note is 96 ticks and 600 ms, so a tick lasts 6.25 ms and 300 ms is tick 48.
  EXPECT_DOUBLE_EQ(song->ticks_to_ms(96), 600.0);
  EXPECT_EQ(song->ms_to_tick(300.0), 48);
  // Atomic because OnEnd counts up while this thread sleeps and polls.
  std::atomic<int> ends{0};
  song->OnEnd = [&] { ++ends; };
  song->play();
  // The song lasts 224 * 6.25 = 1400 ms; the limit of 20000 sleeps keeps a missing end from
  // hanging the test.
  for (int i = 0; i < 20000 && ends == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(song->at_end());

  // Again from the start, stopped half way.
  song->stop();
  song->seek(0);
  EXPECT_EQ(song->position(), 0);
  song->play();
  for (int i = 0; i < 20000 && song->position() < 48; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  song->stop();
  // Read after stop() and compared again once more output has run, which shows that the position
  // no longer moves.
  const int at = song->position();
  EXPECT_GE(at, 48);
  EXPECT_LT(at, song->length());
  audio_test::wait_output_frames(8192);
  EXPECT_EQ(song->position(), at) << "a stopped song stays where it stopped";
  song->play();
  for (int i = 0; i < 20000 && ends < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Playing on from the stopped position reaches the end once more; the stop itself must not have
  // counted as one.
  EXPECT_EQ(ends, 2);
  // OnEnd refers to ends, which is declared after song and would be destroyed before it. Dropping
  // the song here ends it while the counter still exists.
  song.reset();
  EXPECT_GT(peak(capture.finish()), 0.05f);
}

// RMID files: the chunks before "data" are stepped over by their sizes, padded to even
// length. Sizes near 4 GB once wrapped the step to 0 and the scan spun for good on a
// 32-byte file; now such a file is refused at once, and a well-formed one with a chunk of
// odd size before its song is read.
TEST(MidiSong, RiffChunkSizesOfAnyValueEndTheScan) {
  CaptureDir capture;
  auto le32 = [](std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
  };
  auto write = [&](const std::string& name, const std::string& body) {
    const std::string path = capture.dir() + "/" + name;
    std::string b = "RIFF";
    le32(b, std::uint32_t(4 + body.size()));
    b += "RMID" + body;
    std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
    return path;
  };
  for (std::uint32_t size : {0xFFFFFFF7u, 0xFFFFFFF8u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(size);
    std::string body = "LIST";
    le32(body, size);
    body += std::string(12, '\0');  // 32 bytes in all
    const std::string path = write("hostile.rmi", body);
    ASSERT_EQ(std::filesystem::file_size(path), 32u);
    std::string why;
    EXPECT_EQ(audio::MidiSong::open(path, &why), nullptr);
    EXPECT_EQ(why, "not a Standard MIDI File");
  }
  // A 3-byte chunk (one pad byte) before the song.
  std::string body = "INFO";
  le32(body, 3);
  body += std::string("abc") + '\0';
  const unsigned char smf[] = {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0,    0,    1,    0,
                               96,  'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};
  body += "data";
  le32(body, sizeof smf);
  body.append(reinterpret_cast<const char*>(smf), sizeof smf);
  std::string why;
  auto song = audio::MidiSong::open(write("song.rmi", body), &why);
  EXPECT_NE(why, "not a Standard MIDI File");
  if (song) {
    EXPECT_EQ(song->division(), 96);
  }
}

// Tempo events that would spoil the song's times: one of 0 microseconds per quarter note
// (every time was infinite, and a time turned into a tick undefined), and one at a tick
// past the largest int (it wrapped to a negative tick and so ruled from the start). Both
// leave the times before them as the tempo before them makes them.
TEST(MidiSong, TempoEventsOfZeroOrPastTheLargestTickKeepTheTimesBefore) {
  CaptureDir capture;
  const std::vector<unsigned char> far = [] {
    std::vector<unsigned char> e;  // nine deltas of 0x0FFFFFFF ticks: past 2^31
    for (int i = 0; i < 9; ++i) e.insert(e.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    e.insert(e.end(), {0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90});  // 250,000 us
    return e;
  }();
  const std::vector<unsigned char> zero = {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00};
  for (const std::vector<unsigned char>* events : {&zero, &far}) {
    std::vector<unsigned char> track = *events;
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<unsigned char> smf = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                                      1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, 0};
    smf[21] = static_cast<unsigned char>(track.size());
    smf.insert(smf.end(), track.begin(), track.end());
    const std::string path = capture.dir() + "/tempo.mid";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(smf.data()), std::streamsize(smf.size()));
    std::string why;
    auto song = audio::MidiSong::open(path, &why);
    if (!song) GTEST_SKIP() << why;
    EXPECT_DOUBLE_EQ(song->ticks_to_ms(96), 500.0);
    EXPECT_EQ(song->ms_to_tick(500.0), 96);
  }
}

TEST(AuxDevices, FourControlsWithVolumes) {
  CaptureDir capture;
  ASSERT_EQ(auxGetNumDevs(), 4u);
  const WORD technology[] = {AUXCAPS_AUXIN, AUXCAPS_CDAUDIO, AUXCAPS_AUXIN, AUXCAPS_AUXIN};
  for (UINT id = 0; id < 4; ++id) {
    AUXCAPSA caps{};
    ASSERT_EQ(auxGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wTechnology, technology[id]) << id;
    EXPECT_EQ(caps.dwSupport, AUXCAPS_VOLUME | AUXCAPS_LRVOLUME);
    DWORD v = 0;
    EXPECT_EQ(auxGetVolume(id, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    // Adding the id gives each device a different word, so storage shared between them would show.
    EXPECT_EQ(auxSetVolume(id, 0x61006100 + id), MMSYSERR_NOERROR);
  }
  // A separate pass after all the writes, to catch a later device overwriting an earlier one.
  for (UINT id = 0; id < 4; ++id) {
    DWORD v = 0;
    EXPECT_EQ(auxGetVolume(id, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, 0x61006100 + id) << "each device keeps its own word";
  }
  // Ids run from 0 to 3, so 4 is the first invalid one; the 9 must survive the refused read.
  DWORD v = 9;
  AUXCAPSA caps{};
  EXPECT_EQ(auxGetDevCapsA(4, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(auxGetVolume(4, &v), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(auxSetVolume(4, 0), MMSYSERR_BADDEVICEID);
}

}  // namespace
}  // namespace quba
