// The synthesizer with only the presets its songs and messages need renders exactly what
// it renders with the whole soundfont; a soundfont it cannot cut down is loaded whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>

#include "support/audio_capture.h"
#include "system/audio/audio_module.h"
#include "system/audio/synth.h"
#include "system/kernel/files.h"

namespace quba::audio {
namespace {

const std::string kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

const AudioModule& lib() { return *audio_module(); }

std::string read(const std::string& path) { return *kernel::read_file(path, kernel::kNoSizeLimit); }

// A format-0 file of division 96: each event its delta time and bytes.
std::string smf(std::initializer_list<std::vector<unsigned char>> events) {
  std::string track;
  for (const auto& e : events) track.append(e.begin(), e.end());
  track += std::string("\x00\xFF\x2F\x00", 4);
  std::string out("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
  out += "MTrk";
  for (int i = 3; i >= 0; --i) out.push_back(char(track.size() >> (8 * i) & 0xFF));
  return out + track;
}

// Several programs, bank selects to banks the soundfont does not have (MSB alone, MSB and
// LSB), the drum channel on a kit it has and one it lacks, a program change mid-song,
// and a channel left on its program of a reset.
const std::string kFixture = smf({
    {0x00, 0xC0, 5},       {0x00, 0xB1, 0, 8},        {0x00, 0xC1, 17},      {0x00, 0xB2, 0, 1},
    {0x00, 0xB2, 32, 3},   {0x00, 0xC2, 40},          {0x00, 0xC9, 25},      {0x00, 0xC3, 120},
    {0x00, 0x90, 60, 100}, {0x00, 0x91, 64, 100},     {0x00, 0x92, 67, 100}, {0x00, 0x99, 36, 110},
    {0x00, 0x93, 48, 90},  {0x00, 0x94, 72, 80},      {0x60, 0x99, 38, 100}, {0x60, 0x80, 60, 0},
    {0x00, 0x81, 64, 0},   {0x00, 0xC3, 65},          {0x00, 0xC9, 99},      {0x00, 0x93, 50, 90},
    {0x00, 0x99, 42, 100}, {0x81, 0x40, 0x82, 67, 0}, {0x00, 0x83, 48, 0},   {0x00, 0x83, 50, 0},
    {0x00, 0x84, 72, 0},   {0x60, 0x89, 36, 0},
});

PresetNeeds needs_of(const std::string& song) {
  PresetNeeds n;
  // The songs here are plain: their channel messages are read as the player reads them.
  const auto* d = reinterpret_cast<const unsigned char*>(song.data());
  for (size_t p = 14; p + 8 <= song.size();) {
    const size_t end = p + 8 + (size_t(d[p + 4]) << 24 | d[p + 5] << 16 | d[p + 6] << 8 | d[p + 7]);
    unsigned char status = 0;
    for (size_t q = p + 8; q < end;) {
      while (d[q] & 0x80) ++q;  // delta time
      ++q;
      if (d[q] & 0x80) status = d[q++];
      if (status == 0xFF || status == 0xF0) {
        q += status == 0xFF ? 1 : 0;
        size_t len = 0;
        while (d[q] & 0x80) len = len << 7 | (d[q++] & 0x7F);
        len = len << 7 | d[q++];
        q += len;
        continue;
      }
      const size_t len = (status & 0xE0) == 0xC0 ? 1 : 2;
      n.add_message(status, d[q], len > 1 ? d[q + 1] : 0);
      q += len;
    }
    p = end;
  }
  return n;
}

// Renders `frames` frames of `song` from its start (or only what `messages` send first).
std::vector<float> render(Synth& synth, const std::string& song, int frames,
                          const std::function<void(Synth&)>& messages = {}) {
  if (messages) messages(synth);
  fluid_player_t* player = nullptr;
  if (!song.empty()) {
    player = lib().new_fluid_player(synth.fluid());
    EXPECT_EQ(lib().fluid_player_add_mem(player, song.data(), song.size()), FLUID_OK);
    lib().fluid_player_play(player);
  }
  std::vector<float> out, left(512), right(512);
  for (int done = 0; done < frames; done += 512) {
    lib().fluid_synth_write_float(synth.fluid(), 512, left.data(), 0, 1, right.data(), 0, 1);
    for (int i = 0; i < 512; ++i) out.insert(out.end(), {left[size_t(i)], right[size_t(i)]});
  }
  if (player) {
    lib().fluid_player_stop(player);
    lib().delete_fluid_player(player);
  }
  return out;
}

void expect_identical(const std::vector<float>& whole, const std::vector<float>& cut,
                      const char* what) {
  ASSERT_EQ(whole.size(), cut.size()) << what;
  size_t differ = 0, first = 0;
  float peak = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    peak = std::max(peak, std::fabs(whole[i]));
    if (std::memcmp(&whole[i], &cut[i], sizeof(float)) != 0 && differ++ == 0) first = i;
  }
  EXPECT_EQ(differ, 0u) << what << ": first at sample " << first;
  EXPECT_GT(peak, 0.01f) << what << ": something is heard";
}

// The soundfont with banks of variations, as larger General MIDI soundfonts have: program
// 17 only in bank 8, program 40 only in bank 1.
std::string variations_font() {
  std::string font = read(kFont);
  const size_t phdr = font.find("phdr") + 8;
  for (size_t r = phdr; r + 38 <= phdr + 137 * 38; r += 38) {
    const int program = static_cast<unsigned char>(font[r + 20]),
              bank = static_cast<unsigned char>(font[r + 22]);
    if (bank == 0 && (program == 17 || program == 40)) font[r + 22] = program == 17 ? 8 : 1;
  }
  const std::string path = ::testing::TempDir() + "/variations.sf2";
  std::ofstream(path, std::ios::binary) << font;
  return path;
}

std::unique_ptr<Synth> make(Synth::Presets presets, const PresetNeeds& needs = {},
                            const std::string& font = kFont) {
  std::string error;
  auto s = Synth::create(font, error, needs, presets);
  EXPECT_NE(s, nullptr) << error;
  return s;
}

TEST(SoundfontSubset, RendersSampleForSampleWhatTheWholeSoundfontRenders) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "no " << kFont;
  const std::string builtin = read(QUBA_SOURCE_DIR "/resources/song.mid");
  const std::string font = variations_font();
  auto whole = make(Synth::Presets::all, {}, font);
  auto cut = make(Synth::Presets::needed, {}, font);
  ASSERT_TRUE(whole && cut);
  EXPECT_EQ(whole->preset_count(), 136);
  EXPECT_EQ(cut->preset_count(), 2) << "a reset's piano and drum kit";

  // The built-in song, opened first: its presets loaded for it.
  cut->prepare(needs_of(builtin));
  const int loaded = cut->preset_count();
  EXPECT_LT(loaded, 20);
  expect_identical(render(*whole, builtin, 44100 * 40), render(*cut, builtin, 44100 * 40),
                   "built-in song");

  // A song opened later, with presets not loaded yet, some missing from the soundfont.
  cut->prepare(needs_of(kFixture));
  EXPECT_GT(cut->preset_count(), loaded);
  expect_identical(render(*whole, kFixture, 44100 * 6), render(*cut, kFixture, 44100 * 6),
                   "fixture song");

  // Messages from the application: a bank select to a missing bank, programs not loaded
  // yet, running status, a kit change on the drum channel.
  const auto messages = [](Synth& s) {
    for (DWORD m :
         {0x0000C0u, 0x0100B5u, 0x0050C5u, 0x00643C95u, 0x00644095u, 0x0010C9u, 0x00702499u,
          0x0020C6u, 0x000021u, 0x00603C96u, 0x0800B7u, 0x0011C7u, 0x00704097u})
      s.short_message(m);
  };
  expect_identical(render(*whole, "", 44100 * 3, messages), render(*cut, "", 44100 * 3, messages),
                   "short messages");
  EXPECT_LT(cut->preset_count(), 40);
  std::filesystem::remove(font);
}

// Songs opened through the sequencer's interface: the engine's synthesizer gets the
// presets of each, read from the file as the player reads it.
TEST(SoundfontSubset, ASongOpenedLoadsItsPresets) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "no " << kFont;
  audio_test::CaptureDir capture;
  ::setenv("QUBA_SOUNDFONT", kFont.c_str(), 1);
  const std::string fixture = capture.dir() + "/fixture.mid";
  std::ofstream(fixture, std::ios::binary) << kFixture;
  auto reference = make(Synth::Presets::needed);
  ASSERT_TRUE(reference);
  std::string why;
  auto builtin = MidiSong::open(QUBA_SOURCE_DIR "/resources/song.mid", &why);
  ASSERT_NE(builtin, nullptr) << why;
  auto engine = Engine::get();
  reference->prepare(needs_of(read(QUBA_SOURCE_DIR "/resources/song.mid")));
  EXPECT_EQ(engine->synth()->preset_count(), reference->preset_count());
  auto song = MidiSong::open(fixture, &why);
  ASSERT_NE(song, nullptr) << why;
  reference->prepare(needs_of(kFixture));
  EXPECT_EQ(engine->synth()->preset_count(), reference->preset_count());
  ::unsetenv("QUBA_SOUNDFONT");
}

TEST(SoundfontSubset, ASongOpenedWhileTheSynthesizerIsMadeGetsItsPresets) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "no " << kFont;
  const std::string builtin = read(QUBA_SOURCE_DIR "/resources/song.mid");
  auto whole = make(Synth::Presets::all);
  auto cut = make(Synth::Presets::needed, needs_of(builtin));
  ASSERT_TRUE(whole && cut);
  EXPECT_GT(cut->preset_count(), 2);
  const int loaded = cut->preset_count();
  cut->prepare(needs_of(builtin));
  EXPECT_EQ(cut->preset_count(), loaded) << "nothing loaded twice";
  expect_identical(render(*whole, builtin, 44100 * 10), render(*cut, builtin, 44100 * 10),
                   "built-in song");
}

// A soundfont FluidSynth reads, whose presets depend on one another: two presets with one
// bank and program (which one plays is up to FluidSynth's sort). It is loaded whole.
TEST(SoundfontSubset, ASoundfontThatCannotBeCutDownIsLoadedWhole) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "no " << kFont;
  std::string font = read(kFont);
  // The second preset header (38 bytes each) takes the first one's bank and program.
  const size_t phdr = font.find("phdr") + 8;
  std::memcpy(&font[phdr + 38 + 20], &font[phdr + 20], 4);
  const std::string path = ::testing::TempDir() + "/dup.sf2";
  std::ofstream(path, std::ios::binary) << font;
  std::string error;
  auto s = Synth::create(path, error);
  ASSERT_NE(s, nullptr) << error;
  EXPECT_EQ(s->preset_count(), 136);
  s->prepare(needs_of(read(QUBA_SOURCE_DIR "/resources/song.mid")));
  EXPECT_EQ(s->preset_count(), 136);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace quba::audio
