// CheckForAvailableCDROMS and IsAudioCD over discs in drive letters; Sucksnd writing the
// built-in song.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/music.h"
#include "framework/sysutils.h"
#include "globals/globals.h"
#include "support/cd_image.h"

namespace quba {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes, with no translation. A path that cannot be opened gives an empty
// string, not an error, so two unreadable files would compare equal; the song test's minimum size
// check rules that case out.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Music : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/quba-music-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    fs::create_directories(dir_ + "/config/quba/drives");
    fs::create_directories(dir_ + "/win");
    // Globals outlive a test, so SetUp sets both again each time. Sucksnd puts its file in
    // WindowsDir, which keeps the output inside the temporary folder.
    Globals::WindowsDir = dir_ + "/win";
    Globals::CDDrive.clear();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(Music, DiscoveryFindsTheFirstAudioCD) {
  const std::string audio2 = test::make_audio_cd(dir_, "a", 2, 0.05);
  const std::string audio12 = test::make_audio_cd(dir_, "b", 12, 0.05);
  const std::string data = test::make_data_cd(dir_, "d", "DATA");
  test::make_audio_cd(dir_, "gone", 2, 0.05);
  // Leaves a sheet whose BIN is gone, which the cases below treat as a drive without an audio
  // disc.
  fs::remove(dir_ + "/gone.bin");
  // With audio discs in e and f, the lower letter wins. Data discs, missing images and plain
  // folders are passed over, and when nothing is found CDDrive keeps its old value.
  const struct {
    std::vector<std::pair<char, std::string>> drives;
    bool found;
    const char* drive;  // CDDrive afterwards (set to "x:" before)
  } cases[] = {
      {{{'e', audio2}, {'f', audio12}}, true, "e:"},
      {{{'d', data}, {'e', audio12}}, true, "e:"},
      {{{'d', dir_ + "/gone.cue"}, {'h', audio2}}, true, "h:"},
      {{{'d', data}, {'e', dir_ + "/gone.cue"}}, false, "x:"},
      {{{'g', dir_}}, false, "x:"},
      {{}, false, "x:"},
  };
  for (const auto& c : cases) {
    // The links are cleared between cases; otherwise a disc from the case before, such as the one
    // in e, would still be found.
    fs::remove_all(dir_ + "/config/quba/drives");
    fs::create_directories(dir_ + "/config/quba/drives");
    for (const auto& [letter, target] : c.drives) test::put_in_drive(letter, target);
    Globals::CDDrive = "x:";
    bool flag = !c.found;  // the flag's old value does not count
    savConf::CheckForAvailableCDROMS(flag);
    EXPECT_EQ(flag, c.found) << c.drive;
    EXPECT_EQ(Globals::CDDrive, c.drive);
  }
}

TEST_F(Music, IsAudioCDIsAllBitsForAudioDiscsOnly) {
  test::put_in_drive('e', test::make_audio_cd(dir_, "a", 2, 0.05));
  test::put_in_drive('d', test::make_data_cd(dir_, "d", "Audio CD"));
  test::put_in_drive('g', dir_);
  // The result is -1, with each bit set, and not 1. The drive letter may be in either case, while
  // the label must match exactly.
  EXPECT_EQ(savConf::IsAudioCD('e'), -1);
  EXPECT_EQ(savConf::IsAudioCD('E'), -1);
  EXPECT_EQ(savConf::IsAudioCD('d'), -1) << "a data disc labelled so counts: the label alone decides";
  EXPECT_EQ(savConf::IsAudioCD('g'), 0);
  EXPECT_EQ(savConf::IsAudioCD('c'), 0);
  EXPECT_EQ(savConf::IsAudioCD('q'), 0);
  test::put_in_drive('d', test::make_data_cd(dir_, "d2", "AUDIO CD"));
  EXPECT_EQ(savConf::IsAudioCD('d'), 0) << "another letter case";
  test::put_in_drive('d', test::make_data_cd(dir_, "d3", "Audio CD 2"));
  EXPECT_EQ(savConf::IsAudioCD('d'), 0) << "a longer label";
}

TEST_F(Music, SucksndWritesTheSongByteForByte) {
  std::string sound_file;
  savConf::Sucksnd(sound_file);
  const std::string path = dir_ + "/win/tmp.mid";
  EXPECT_EQ(sound_file, path);
  const std::string song = read_file(path);
  EXPECT_EQ(song, read_file(std::string(QUBA_SOURCE_DIR) + "/resources/song.mid"));
  // A Standard MIDI File of format 1, 17 tracks, 480 ticks a quarter; the 17 track
  // chunks end at the last byte.
  ASSERT_GE(song.size(), 14u);
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  // After the tag comes the header length, 6, in big-endian order.
  EXPECT_EQ(song.substr(0, 8), std::string("MThd\0\0\0\6", 8));
  // The casts stop a signed char from extending its sign: 480 is stored as 01 E0, and an E0 read
  // as -32 would make the whole result negative.
  auto be16 = [&](size_t at) { return (uint8_t(song[at]) << 8) | uint8_t(song[at + 1]); };
  EXPECT_EQ(be16(8), 1);
  EXPECT_EQ(be16(10), 17);
  EXPECT_EQ(be16(12), 480);
  size_t at = 14;
  int chunks = 0;
  // The tracks start at 14, after 8 bytes of tag and length and 6 of header data. Requiring 8 more
  // bytes keeps the tag and length reads inside the string.
  while (at + 8 <= song.size() && song.compare(at, 4, "MTrk") == 0) {
    // Steps over the 8-byte chunk head and its data: length bytes 00 00 01 0A move the position by
    // 8 + 266 = 274. A length running past the end stops the loop and fails the final size
    // comparison.
    at += 8 + (size_t(uint8_t(song[at + 4])) << 24 | size_t(uint8_t(song[at + 5])) << 16 |
               size_t(uint8_t(song[at + 6])) << 8 | uint8_t(song[at + 7]));
    ++chunks;
  }
  EXPECT_EQ(chunks, 17);
  EXPECT_EQ(at, song.size());
  // Again: the file is overwritten with the same bytes.
  std::ofstream(path, std::ios::binary | std::ios::app) << "junk";
  // The junk appended above would survive a write that did not truncate the file first.
  savConf::Sucksnd(sound_file);
  EXPECT_EQ(read_file(path), song);
}

TEST_F(Music, SucksndThatCannotCreateTheFileSetsThePathAndRaises) {
  Globals::WindowsDir = dir_ + "/no such folder";
  std::string sound_file;
  try {
    savConf::Sucksnd(sound_file);
    // FAIL returns from the test, so the path check after the catch runs only when the expected
    // exception was raised.
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + dir_ + "/no such folder/tmp.mid");
  }
  EXPECT_EQ(sound_file, dir_ + "/no such folder/tmp.mid");
}

}  // namespace
}  // namespace quba
