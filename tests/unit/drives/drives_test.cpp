// Drive letters over the links folder: CUE/BIN images as CD-ROM drives, their volume
// information, and our reading of CUE sheets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/cd_image.h"
#include "system/base/winerror.h"
#include "system/drives/cue_sheet.h"
#include "system/drives/drives.h"

namespace quba {
namespace {

// Each test starts with a data disc in d, a 2-track audio disc in e, a 12-track one in f and a
// plain folder in g. Other letters have no link until a test adds one. The images live in a new
// temporary folder, so a test may delete them without touching the next one.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quba-drives-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    std::filesystem::create_directories(dir_ + "/folder");
    two_ = test::make_audio_cd(dir_, "two", 2, 0.2);
    twelve_ = test::make_audio_cd(dir_, "twelve", 12, 0.1);
    data_ = test::make_data_cd(dir_, "data", "QUBADATA");
    test::put_in_drive('d', data_);
    test::put_in_drive('e', two_);
    test::put_in_drive('f', twelve_);
    test::put_in_drive('g', dir_ + "/folder");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Info {
    BOOL ok;
    DWORD error;
    std::string label, fs;
    DWORD serial, max_component, flags;
  };
  // The last error is cleared first, so the error returned belongs to this call and not to an
  // earlier one. The label starts as "unchanged", which shows whether the call wrote to the
  // buffer. The error is read before the strings in the result are built, since a braced list is
  // evaluated from left to right.
  static Info info(const char* root) {
    char label[64] = "unchanged", fs[32] = "";
    DWORD serial = 0, max_component = 0, flags = 0;
    SetLastError(0);
    const BOOL ok = GetVolumeInformationA(root, label, sizeof label, &serial, &max_component, &flags, fs, sizeof fs);
    return {ok, GetLastError(), label, fs, serial, max_component, flags};
  }

  std::string dir_, two_, twelve_, data_;
};

// A root is one letter in either case and a colon, with an optional slash of either kind. A path
// below the root, two letters, an empty string and null have no root. Drive c is fixed without a
// link, and a linked folder counts as fixed too.
TEST_F(Drives, TypesOfRoots) {
  const struct {
    const char* root;
    UINT type;
  } cases[] = {
      {"c:\\", DRIVE_FIXED}, {"C:/", DRIVE_FIXED},      {"d:\\", DRIVE_CDROM},      {"e:\\", DRIVE_CDROM},
      {"E:", DRIVE_CDROM},   {"f:\\", DRIVE_CDROM},     {"g:\\", DRIVE_FIXED},      {"a:\\", DRIVE_NO_ROOT_DIR},
      {"b:\\", DRIVE_NO_ROOT_DIR}, {"e:\\x", DRIVE_NO_ROOT_DIR}, {"ee:\\", DRIVE_NO_ROOT_DIR},
      {"", DRIVE_NO_ROOT_DIR}, {nullptr, DRIVE_NO_ROOT_DIR},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << (c.root ? c.root : "(null)");
}

TEST_F(Drives, AudioDiscsAreLabelledWithAStableSerial) {
  const Info e = info("e:\\"), f = info("f:\\"), again = info("E:\\");
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.label, "Audio CD");
  EXPECT_EQ(e.fs, "CDFS");
  EXPECT_TRUE(e.flags & FILE_READ_ONLY_VOLUME);
  EXPECT_GT(e.max_component, 0u);
  EXPECT_EQ(f.label, "Audio CD");
  // The root is written with the other letter case, so this also shows that the spelling has no
  // effect on the serial.
  EXPECT_EQ(again.serial, e.serial) << "the same disc gives the same serial";
  EXPECT_NE(f.serial, e.serial) << "another disc gives another";
  // The same disc in another drive keeps its serial.
  test::put_in_drive('h', two_);
  EXPECT_EQ(info("h:\\").serial, e.serial);
}

TEST_F(Drives, DataDiscFoldersAndTheRoot) {
  const Info d = info("d:\\");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.label, "QUBADATA");
  // Drive c has an empty label but still succeeds, so callers cannot take an empty label for a
  // failure. The file system name is only required to be present, as no particular one is
  // expected.
  const Info c = info("c:\\");
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.label, "");
  EXPECT_FALSE(c.fs.empty());
  EXPECT_TRUE(info("g:\\").ok);
  // Null out pointers are allowed.
  EXPECT_TRUE(GetVolumeInformationA("e:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
}

TEST_F(Drives, EmptyDrivesAndFailures) {
  // A sheet whose BIN is gone, and an image removed from its drive: empty CD-ROM drives.
  std::filesystem::remove(dir_ + "/two.bin");
  test::put_in_drive('i', dir_ + "/gone.cue");
  // An unreadable disc leaves the drive in place: its type stays CD-ROM while the volume query
  // fails with ERROR_NOT_READY. A letter with no link, like q below, fails with
  // ERROR_PATH_NOT_FOUND instead.
  for (const char* root : {"e:\\", "i:\\"}) {
    EXPECT_EQ(GetDriveTypeA(root), DRIVE_CDROM) << root;
    const Info r = info(root);
    EXPECT_FALSE(r.ok) << root;
    EXPECT_EQ(r.error, ERROR_NOT_READY) << root;
  }
  EXPECT_EQ(info("q:\\").error, ERROR_PATH_NOT_FOUND);
  // "Audio CD" has 8 characters and needs 9 bytes with its terminator, so it just misses fitting.
  // The call must fail and still leave an empty string, because this buffer is not initialised
  // here. Drive f is used since its BIN is still there.
  char small[8];
  SetLastError(0);
  EXPECT_FALSE(GetVolumeInformationA("f:\\", small, sizeof small, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  EXPECT_STREQ(small, "");
}

// Letter case and extra characters both count as differences. Null sorts below even the empty
// string, and two nulls are equal. For unequal strings only the sign or the inequality is checked,
// never an exact value.
TEST(Lstrcmp, ComparesWhole) {
  EXPECT_EQ(lstrcmpA("Audio CD", "Audio CD"), 0);
  EXPECT_NE(lstrcmpA("audio cd", "Audio CD"), 0);
  EXPECT_NE(lstrcmpA("Audio CD2", "Audio CD"), 0);
  EXPECT_LT(lstrcmpA("", "Audio CD"), 0);
  EXPECT_LT(lstrcmpA(nullptr, ""), 0);
  EXPECT_EQ(lstrcmpA(nullptr, nullptr), 0);
}

TEST(CueSheet, Parsing) {
  // Keywords are accepted in either letter case, with CRLF line ends, one-digit track numbers and
  // a leading UTF-8 byte order mark. A data track adds to tracks but not to audio. A sheet needs a
  // named FILE followed by a TRACK; the reverse order is refused.
  const struct {
    const char* text;
    bool ok;
    int tracks, audio;
    const char* first_file;
  } cases[] = {
      {"FILE \"a b.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n", true, 2, 2, "a b.bin"},
      {"file x.bin binary\r\ntrack 1 mode1/2352\r\n", true, 1, 0, "x.bin"},
      {"\xEF\xBB\xBF" "FILE y.bin BINARY\nTRACK 01 AUDIO\n", true, 1, 1, "y.bin"},
      {"TRACK 01 AUDIO\nFILE x.bin BINARY\n", false, 0, 0, ""},
      {"FILE x.bin BINARY\n", false, 0, 0, ""},
      {"", false, 0, 0, ""},
      {"FILE \"\" BINARY\nTRACK 01 AUDIO\n", false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto sheet = drives::parse_cue_sheet(c.text);
    ASSERT_EQ(sheet.has_value(), c.ok) << c.text;
    // A refused sheet has no value to read, so the checks below would dereference an empty
    // optional.
    if (!sheet) continue;
    EXPECT_EQ(sheet->tracks, c.tracks) << c.text;
    EXPECT_EQ(sheet->audio_tracks, c.audio) << c.text;
    EXPECT_EQ(sheet->files.front(), c.first_file) << c.text;
  }
  // The text is 29 characters; 31 takes in the written zero byte and the literal's own terminator.
  // Without the length the string would end before them and be an ordinary sheet, so the zero
  // bytes are what gets it refused.
  EXPECT_FALSE(drives::parse_cue_sheet(std::string("FILE x BINARY\nTRACK 01 AUDIO\n\0", 31)));
  EXPECT_FALSE(drives::parse_cue_sheet(std::string(drives::kMaxCueSheetBytes + 1, ' ')));
}

}  // namespace
}  // namespace quba
