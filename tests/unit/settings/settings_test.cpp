// The settings store on real hive files: the dialog's and the saver's readers (order,
// defaults, which errors stop them), the writer, and the sound-kind rule.
#include <gtest/gtest.h>

#include <optional>

#include "config/settings.h"
#include "framework/registry/registry.h"
#include "globals/globals.h"
#include "saver/saver_settings.h"
#include "support/temp_hive.h"

namespace quba {
namespace {

constexpr const char* kKey = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n";
// Both markers are negative, so neither can be confused with a volume byte (0 to 255) or a flag (0
// or 1).
constexpr int kUntouched = -2;  // the reader did not get to this value
constexpr int kNone = -1;       // no volume handed over

// One hive file and what each of the two readers must make of it. The expectations are kept apart
// because the readers fetch the values in different orders, so an exception leaves a different set
// of values untouched. A null error means that no exception is expected.
struct ReaderCase {
  const char* what;
  std::string file;  // "" : no hive file at all
  // Dialog: volume handed to the control, the three flags, the sound file, the error.
  int dVolume, dCD, dRandom, dMuted;
  const char* dSoundFile;  // nullptr: untouched
  const char* dError;
  // Saver: the same, in its own reading order.
  int sCD, sMuted, sRandom, sVolume;
  const char* sSoundFile;
  const char* sError;
};

const int U = kUntouched;
const int N = kNone;

std::string Key(const std::string& values) { return kKey + values; }

// Volume is cut to its low byte: 0x12c is 300, and 300 - 256 = 44, while 256 becomes 0. A volume
// of 0 is still handed over, unlike a missing one, which is N. In the case where Muted is a
// string, the dialog has already taken volume 10, CD 1 and Random 0 when it stops, but the saver
// has only CD.
const ReaderCase kReaderCases[] = {
    {"first run, no file", "", N, 0, 0, 0, "", nullptr, 0, 0, 0, N, "", nullptr},
    {"key without values", Key(""), N, 0, 0, 0, "", nullptr, 0, 0, 0, N, "", nullptr},
    {"every value set",
     Key("\"Sound File\"=\"/music/Song.Wav\"\n\"Volume\"=dword:0000009e\n\"Play Audio CD\"=dword:1\n"
         "\"Play Random\"=dword:1\n\"Muted\"=dword:1\n"),
     158, 1, 1, 1, "/music/Song.Wav", nullptr, 1, 1, 1, 158, "/music/Song.Wav", nullptr},
    {"default-song mark", Key("\"Sound File\"=\" \"\n"), N, 0, 0, 0, " ", nullptr, 0, 0, 0, N, " ", nullptr},
    {"Volume 300 acts as 44", Key("\"Volume\"=dword:0000012c\n"), 44, 0, 0, 0, "", nullptr, 0, 0, 0, 44, "",
     nullptr},
    {"Volume 256 acts as 0", Key("\"Volume\"=dword:00000100\n"), 0, 0, 0, 0, "", nullptr, 0, 0, 0, 0, "", nullptr},
    {"Play Random 2 reads as true", Key("\"Play Random\"=dword:2\n"), N, 0, 1, 0, "", nullptr, 0, 0, 1, N, "",
     nullptr},
    {"Muted stored as a string",
     Key("\"Sound File\"=\"/m.mid\"\n\"Volume\"=dword:a\n\"Play Audio CD\"=dword:1\n\"Play Random\"=dword:0\n"
         "\"Muted\"=\"1\"\n"),
     10, 1, 0, U, nullptr, "Invalid data type for 'Muted'",  // Volume, CD, Random read first
     1, U, U, U, nullptr, "Invalid data type for 'Muted'"},  // the saver reads Muted second
    {"Volume longer than four bytes",
     Key("\"Volume\"=\"loud!!\"\n\"Play Audio CD\"=dword:1\n\"Play Random\"=dword:1\n\"Muted\"=dword:1\n"
         "\"Sound File\"=\"/m.mid\"\n"),
     U, U, U, U, nullptr, "Failed to get data for 'Volume'",  // the dialog's first read
     1, 1, 1, U, nullptr, "Failed to get data for 'Volume'"},
    {"Sound File with a terminating zero", Key("\"Sound File\"=hex(1):2f,61,2e,6d,69,64,00\n"), N, 0, 0, 0,
     "/a.mid", nullptr, 0, 0, 0, N, "/a.mid", nullptr},
    {"Sound File of the wrong type is skipped", Key("\"Sound File\"=dword:1\n\"Muted\"=dword:1\n"), N, 0, 0, 1,
     nullptr, nullptr, 0, 1, 0, N, nullptr, nullptr},
    {"Sound File as REG_EXPAND_SZ, not expanded", Key("\"Sound File\"=hex(2):25,48,25,00\n"), N, 0, 0, 0, "%H%",
     nullptr, 0, 0, 0, N, "%H%", nullptr},
    {"names in other letter case",
     "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\brimwold\\QUBA4]\n\"VOLUME\"=dword:5\n\"play audio cd\"=dword:1\n",
     5, 1, 0, 0, "", nullptr, 1, 0, 0, 5, "", nullptr},
    {"malformed file reads as no key", Key("\"Volume\"=dword:5\n\"Muted\"=dword:\n"), N, 0, 0, 0, "", nullptr, 0,
     0, 0, N, "", nullptr},
};

class Settings : public ::testing::Test {
 protected:
  // The default song's path is built from WindowsDir, so it is set before each test. The suffix
  // makes it a sibling of the hive folder, not a folder inside it.
  void SetUp() override { Globals::WindowsDir = hive.Dir() + "-windows"; }
  testing::TempHive hive;
};

// An untouched flag must still equal the preset it started with. Otherwise any nonzero expectation
// stands for true.
void ExpectFlag(int expected, bool actual, bool preset, const char* what) {
  if (expected == kUntouched)
    EXPECT_EQ(actual, preset) << what << " was read";
  else
    EXPECT_EQ(actual, expected != 0) << what;
}

TEST_F(Settings, ReadersFollowTheirOrderDefaultsAndGuards) {
  for (const ReaderCase& c : kReaderCases) {
    // Each case runs from both presets, so "untouched" cannot pass by chance.
    for (bool preset : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (preset ? " (preset true)" : " (preset false)"));
      // Removes what the previous run left, so a case with an empty file text really starts with
      // no hive file.
      std::filesystem::remove_all(hive.Dir());
      if (!c.file.empty()) hive.Write(c.file);

      // The dialog's reader reports through these globals, so they must be reset before each run
      // or an earlier case would show through.
      savConf::PlayAudioCD = savConf::PlayRandom = savConf::IsMuted = preset;
      savConf::SoundFile = "previous";
      // The callback is the only thing that changes this local, so if it is still kNone
      // afterwards, no volume was handed over. That is why the check below treats kUntouched and
      // kNone alike.
      int volume = kNone;
      std::string error;
      try {
        savConf::ReadDialogSettings([&](std::uint8_t v) { volume = v; });
      } catch (const ERegistryException& e) {
        error = e.Message();
      }
      EXPECT_EQ(error, c.dError ? c.dError : "");
      EXPECT_EQ(volume, c.dVolume == kUntouched ? kNone : c.dVolume);
      ExpectFlag(c.dCD, savConf::PlayAudioCD, preset, "dialog PlayAudioCD");
      ExpectFlag(c.dRandom, savConf::PlayRandom, preset, "dialog PlayRandom");
      ExpectFlag(c.dMuted, savConf::IsMuted, preset, "dialog IsMuted");
      EXPECT_EQ(savConf::SoundFile, c.dSoundFile ? c.dSoundFile : "previous");

      bool cd = preset, muted = preset, random = preset;
      std::optional<std::uint8_t> held;
      // One pass starts with no held volume and the other with 77, a number no case expects, so
      // both kinds of leftover are checked.
      if (preset) held = 77;
      std::string sound = "previous";
      error.clear();
      try {
        // The saver's reader gets its targets from the caller, not from the globals, and its
        // results are checked in these locals. Values stored before an exception stay stored, as
        // the flag checks below rely on.
        Ssave::ReadSaverSettings({.PlayCD = cd, .Muted = muted, .PlayRandom = random, .Volume = held, .SoundFile = sound});
      } catch (const ERegistryException& e) {
        error = e.Message();
      }
      EXPECT_EQ(error, c.sError ? c.sError : "");
      ExpectFlag(c.sCD, cd, preset, "saver FPlayCD");
      ExpectFlag(c.sMuted, muted, preset, "saver FMuted");
      ExpectFlag(c.sRandom, random, preset, "saver FPlayRandom");
      // A negative expectation covers both markers. The held volume must then be what it was
      // before the call, either empty or 77.
      if (c.sVolume >= 0) {
        EXPECT_EQ(held, std::optional<std::uint8_t>(c.sVolume));
      } else {  // missing or not reached: the saver sets no volume of its own
        EXPECT_EQ(held, preset ? std::optional<std::uint8_t>(77) : std::nullopt);
      }
      EXPECT_EQ(sound, c.sSoundFile ? c.sSoundFile : "previous");

      // With no file at the start, there must be none, or an empty one, after both readers have
      // run.
      EXPECT_EQ(hive.Exists() ? hive.Read() : "", c.file);  // readers never write
    }
  }
}

// Starts without a hive file, so the writer has to create the key and its parents. Comparing the
// whole text fixes the order of the values and the eight-digit form of the numbers: 255 is stored
// as 000000ff.
TEST_F(Settings, FirstOkWritesAllFiveValuesInOrder) {
  savConf::SoundFile = Globals::WindowsDir + "/tmp.mid";  // the default song's own file
  savConf::PlayAudioCD = true;
  savConf::PlayRandom = false;
  savConf::IsMuted = true;
  savConf::WriteSettings(255);
  // The writer also changes the global itself, so after saving it holds the mark and no longer the
  // path.
  EXPECT_EQ(savConf::SoundFile, " ");
  EXPECT_EQ(hive.Read(),
            "REGEDIT4\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Brimwold]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n"
            "\"Sound File\"=\" \"\n"
            "\"Volume\"=dword:000000ff\n"
            "\"Play Audio CD\"=dword:00000001\n"
            "\"Play Random\"=dword:00000000\n"
            "\"Muted\"=dword:00000001\n\n");

  // What the writer stores the readers read back.
  savConf::PlayAudioCD = false;
  // Both flags were stored as true, so setting them to false first proves that the reader brings
  // them back from the file.
  savConf::IsMuted = false;
  int volume = kNone;
  savConf::ReadDialogSettings([&](std::uint8_t v) { volume = v; });
  EXPECT_EQ(volume, 255);
  EXPECT_TRUE(savConf::PlayAudioCD);
  EXPECT_TRUE(savConf::IsMuted);
  EXPECT_EQ(savConf::SoundFile, " ");
}

// The comparison is exact: another letter case, a backslash or another folder makes it an ordinary
// path, stored as given.
TEST_F(Settings, OnlyTheDefaultSongsExactPathIsStoredAsTheMark) {
  const std::string dir = Globals::WindowsDir;
  const struct {
    std::string chosen, stored;
  } cases[] = {
      {dir + "/tmp.mid", " "},
      {dir + "/TMP.MID", dir + "/TMP.MID"},
      {dir + "/Tmp.mid", dir + "/Tmp.mid"},
      {dir + "\\tmp.mid", dir + "\\tmp.mid"},
      {"/elsewhere/tmp.mid", "/elsewhere/tmp.mid"},
      {"/music/Song.wav", "/music/Song.wav"},
  };
  // The cases share one hive, so from the second one on the writer replaces values that already
  // exist.
  for (const auto& c : cases) {
    savConf::SoundFile = c.chosen;
    savConf::WriteSettings(158);
    TRegistry reg;
    // Passing false means the key is not created here, so this fails if the writer did not make
    // it.
    ASSERT_TRUE(reg.OpenKey(savConf::kSettingsKey, false));
    EXPECT_EQ(reg.ReadString("Sound File"), c.stored) << c.chosen;
    EXPECT_EQ(reg.ReadInteger("Volume"), 158);
  }
}

// A writer that cannot store says so with the file and the reason, and leaves the file
// exactly as it was.
TEST_F(Settings, WriterThatCannotStoreRaisesWithTheReasonAndChangesNothing) {
  const std::string stored = Key("\"Volume\"=dword:00000005\n");
  const struct {
    const char* what;
    std::string file;
    bool lockIsFolder;
    std::string reason;
  } cases[] = {
      {"malformed file", Key("\"Volume\"=dword:5\n\"Muted\"=dword:\n"), false,
       "line 5: dword: needs 1 to 8 hex digits"},
      {"lock cannot be taken", stored, true, "cannot lock the file: Is a directory"},
  };
  for (const auto& c : cases) {
    hive.Write(c.file);
    std::filesystem::remove_all(hive.Path() + ".lock");
    if (c.lockIsFolder) std::filesystem::create_directory(hive.Path() + ".lock");
    savConf::SoundFile = "/music/a.mid";
    std::string error;
    try {
      savConf::WriteSettings(10);
    } catch (const ERegistryException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "Cannot store the settings in " + hive.Path() + ": " + c.reason) << c.what;
    EXPECT_EQ(hive.Read(), c.file) << c.what;
    std::filesystem::remove_all(hive.Path() + ".lock");
  }
}

// Both classes have their own RightStr, and both leave the result in Globals::SoundKind. A string
// shorter than n is taken whole, as "ab" gives "AB", and n = 0 gives an empty result. The byte
// 0xE4 comes through unchanged while the letters around it are raised.
TEST(SoundKind, RightStrTakesTheLastCharactersInUpperCase) {
  const struct {
    const char* s;
    std::uint16_t n;
    const char* kind;
  } cases[] = {
      {"C:\\Music\\Song.Wav", 3, "WAV"}, {"/m/x.mid", 3, "MID"}, {"/m/x.midi", 3, "IDI"}, {"ab", 3, "AB"},
      {"", 3, ""},                       {"a.MiD", 3, "MID"},    {"x.w\xe4v", 3, "W\xe4V"}, {"abc", 0, ""},
      {"abcdef", 5, "BCDEF"},
  };
  for (const auto& c : cases) {
    Globals::SoundKind = "stale";
    savConf::RightStr(c.s, c.n);
    EXPECT_EQ(Globals::SoundKind, c.kind) << c.s;
    // Both calls write the same global, so without this reset the second check could pass on the
    // first call's result.
    Globals::SoundKind = "stale";
    Ssave::RightStr(c.s, c.n);
    EXPECT_EQ(Globals::SoundKind, c.kind) << "saver: " << c.s;
  }
}

}  // namespace
}  // namespace quba
