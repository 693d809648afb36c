// The configuration dialog from the program's own stored form: every control where the
// form puts it, what OK stores (the hive file byte for byte), what Cancel and Test, Stop
// and Mute do, and the errors that leave the dialog open.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "config/savconf.h"
#include "config/settings.h"
#include "framework/application.h"
#include "framework/registry/registry.h"
#include "globals/globals.h"
#include "main/form_resources.h"
#include "support/cd_image.h"
#include "support/user_folder.h"
#include "support/xvfb.h"
#include "system/audio/mmsystem.h"

using namespace quba;
namespace fs = std::filesystem;

namespace {

std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// A mono 16-bit 44.1 kHz WAV of a sine.
void write_wav(const std::string& path, int ms) {
  std::string data;
  for (int i = 0; i < 44100 * ms / 1000; ++i)
    data += le16(uint16_t(int16_t(std::lround(16384 * std::sin(2 * M_PI * 600 * i / 44100.0)))));
  std::ofstream(path, std::ios::binary) << "RIFF" + le32(36 + uint32_t(data.size())) + "WAVEfmt " + le32(16) +
                                               le16(1) + le16(1) + le32(44100) + le32(88200) + le16(2) +
                                               le16(16) + "data" + le32(uint32_t(data.size())) + data;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The attenuation a device's volume word stands for (its left channel's high byte).
int attenuation(DWORD word) { return 255 - int((word >> 8) & 0xFF); }
int wave_out_attenuation() {
  DWORD w = 0;
  waveOutGetVolume(reinterpret_cast<HWAVEOUT>(std::uintptr_t(VolumeDeviceIds[VWaveOut])), &w);
  return attenuation(w);
}
int midi_out_attenuation() {
  DWORD w = 0;
  midiOutGetVolume(reinterpret_cast<HMIDIOUT>(std::uintptr_t(VolumeDeviceIds[VMidi])), &w);
  return attenuation(w);
}
int cd_attenuation() {
  DWORD w = 0;
  auxGetVolume(VolumeDeviceIds[VCDvol], &w);
  return attenuation(w);
}

class Dialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The plays run at a sound card's pace. Unpaced, the disk driver plays a 3 s file in
    // under 20 ms and a 2 s track in about 15, so a check that a play is still going, or
    // still on its first track, would depend on the test's thread not being held up that long.
    ::unsetenv("SDL_DISKAUDIODELAY");
    ASSERT_TRUE(test::StartXvfb("800x600x24"));
    Application->Initialize();
    InstallFormResourceLoader();
  }

  void SetUp() override {
    dir_ = test::MakeTempFolder("dialog");
    test::UseUserFolder(dir_);
    // The device volumes of this test alone (each test is a process of its own).
    ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    ::setenv("QUBA_ERROR_LOG", (dir_ + "/errors").c_str(), 1);
    ::unsetenv("QUBA_OPEN_DIALOG_ANSWER");
    Globals::SoundKind.clear();
    Globals::SavedVolume = 0;
    savConf::SoundFile.clear();
    savConf::PlayAudioCD = savConf::PlayRandom = savConf::IsMuted = false;
    hive_ = dir_ + "/config/quba/user.reg";
  }
  void TearDown() override {
    f_.reset();
    if (!protected_.empty()) {
      if (::geteuid() == 0) std::system(("chattr -i '" + protected_ + "'").c_str());
      ::chmod(fs::path(protected_).parent_path().c_str(), 0755);
    }
    ::unsetenv("QUBA_ERROR_LOG");
    fs::remove_all(dir_);
  }

  void Open() { f_.reset(MakeForm<TfrmConfig>(nullptr)); }
  void Store(const char* name, int value) { test::StoreSetting(name, value); }
  void StoreString(const char* name, const std::string& value) { test::StoreSetting(name, value); }
  // A click as the user's: an error goes to the standard error box (the log here).
  void Click(TButton* c) { SafeCall(c, [c] { c->Click(); }); }
  void Tick(TCheckBox* c) { SafeCall(c, [c] { c->SetChecked(!c->Checked()); }); }
  std::string Errors() {
    std::string all = read_file(dir_ + "/errors");
    fs::remove(dir_ + "/errors");
    return all;
  }
  // Makes `path` impossible to delete: immutable for root, a read-only folder otherwise.
  bool Protect(const std::string& path) {
    protected_ = path;
    if (::geteuid() == 0) return std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
    return ::chmod(fs::path(path).parent_path().c_str(), 0555) == 0;
  }
  bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    for (int i = 0; i < ms / 5; ++i) {
      Application->ProcessMessages();
      if (done()) return true;
      ::usleep(5000);
    }
    return done();
  }

  std::string dir_, hive_, protected_;
  std::unique_ptr<TfrmConfig> f_;
};

struct Place {
  const char* name;
  int left, top, width, height, tab;  // tab -1: not a windowed control
};

}  // namespace

// Every control where the stored form puts it, in its tab order, with its settings.
TEST_F(Dialog, ControlsAsStored) {
  Open();
  const Place places[] = {
      {"Label1", 13, 8, -1, -1, -1},       {"Label3", 170, -1, -1, -1, -1},
      {"VersionLabel1", 160, 24, -1, -1, -1}, {"Label2", 232, 80, -1, -1, -1},
      {"cpmid", 216, 192, -1, -1, -1},     {"butOK", 24, 232, 75, 25, 0},
      {"butCancel", 112, 232, 75, 25, 1},  {"Button1", 16, 48, 193, 25, 2},
      {"tb1", 304, 40, 25, 137, 3},        {"PlayCD", 24, 144, 145, 25, 4},
      {"CheckBox2", 24, 168, 145, 25, 5},  {"Mute", 24, 200, 65, 17, 6},
      {"Button2", 216, 136, 65, 17, 7},    {"Button4", 216, 160, 65, 17, 8},
      {"mp1", -1000, 24, 253, 20, 9},      {"pb1", 216, 104, 81, 17, 10},
      {"CheckBox1", 64, 88, 97, 17, 11},
  };
  for (const Place& p : places) {
    auto* c = dynamic_cast<TControl*>(f_->FindComponent(p.name));
    ASSERT_NE(c, nullptr) << p.name;
    EXPECT_EQ(c->Left(), p.left) << p.name;
    EXPECT_EQ(c->Top(), p.top) << p.name;
    if (p.width >= 0) {
      EXPECT_EQ(c->Width(), p.width) << p.name;
      EXPECT_EQ(c->Height(), p.height) << p.name;
    }
    if (p.tab >= 0) {
      auto* w = dynamic_cast<TWinControl*>(c);
      ASSERT_NE(w, nullptr) << p.name;
      EXPECT_EQ(w->TabOrder(), p.tab) << p.name;
    }
  }
  EXPECT_EQ(f_->Caption(), "Quba Configuration");
  EXPECT_EQ(f_->Position(), poScreenCenter);
  EXPECT_TRUE(f_->butOK->Default());
  EXPECT_TRUE(f_->butCancel->Cancel());
  EXPECT_EQ(f_->VersionLabel1->Caption(), "File Version: 4.6.2.0");
  EXPECT_EQ(f_->Label3->Font().Color(), clRed);
  EXPECT_FALSE(f_->Label3->Caption().empty());
  EXPECT_EQ(f_->OpenDialog1->Filter(), "Sound Files|*.wav;*.mid");
  EXPECT_EQ(f_->Vol1->TrackBar(), f_->tb1);
  EXPECT_EQ(f_->Vol1->ProgressBar(), f_->pb1);
  EXPECT_EQ(f_->pb1->Position(), 255 - f_->tb1->Position()) << "level and slider in step";
  EXPECT_EQ(f_->mp1->DeviceType(), dtAutoSelect);
}

// First run, OK: the five values exactly as written, the default song's file gone.
TEST_F(Dialog, OkOnFirstRunStoresTheFiveValuesAndDeletesTheSong) {
  Open();
  ASSERT_TRUE(fs::exists(dir_ + "/win/tmp.mid"));
  EXPECT_FALSE(fs::exists(hive_)) << "opening writes nothing";
  const int volume = f_->Vol1->Currentvolume();
  Click(f_->butOK);
  EXPECT_EQ(Errors(), "");
  EXPECT_FALSE(f_->Visible());
  EXPECT_FALSE(fs::exists(dir_ + "/win/tmp.mid"));
  char vol[9];
  std::snprintf(vol, sizeof vol, "%08x", volume);
  EXPECT_EQ(read_file(hive_), std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n"
                                          "[HKEY_CURRENT_USER\\Software\\Brimwold]\n\n"
                                          "[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n") +
                                  "\"Sound File\"=\" \"\n\"Volume\"=dword:" + vol +
                                  "\n\"Play Audio CD\"=dword:00000000\n\"Play Random\"=dword:00000000\n"
                                  "\"Muted\"=dword:00000000\n\n");
}

// A song file that cannot be deleted: the platform's input-output error, nothing written,
// the dialog open and usable; once it can go, OK stores.
TEST_F(Dialog, OkStopsWhenTheSongCannotBeDeleted) {
  Open();
  const std::string song = dir_ + "/win/tmp.mid";
  if (!Protect(song)) GTEST_SKIP() << "cannot protect a file here";
  Click(f_->butOK);
  EXPECT_EQ(Errors(), "I/O error 5.\n");
  EXPECT_TRUE(f_->Visible());
  EXPECT_FALSE(fs::exists(hive_));
  EXPECT_EQ(savConf::SoundFile, " ") << "step 1 ran";
  ASSERT_EQ(std::system(("chattr -i '" + song + "' 2>/dev/null; chmod 755 '" + dir_ + "/win'").c_str()) >= 0, true);
  protected_.clear();
  Click(f_->butOK);
  EXPECT_EQ(Errors(), "");
  EXPECT_FALSE(f_->Visible());
  EXPECT_TRUE(fs::exists(hive_));
}

// Settings that cannot be stored: the reason in the error box, the file as it was, the
// dialog open with the choices; OK once the cause is gone stores them.
TEST_F(Dialog, OkThatCannotStoreSaysWhyAndKeepsTheDialogOpen) {
  Store(savConf::kVolumeValue, 40);
  const std::string before = read_file(hive_);
  Open();
  Tick(f_->PlayCD);
  fs::remove(hive_ + ".lock");
  fs::create_directory(hive_ + ".lock");  // no writer can take the lock
  Click(f_->butOK);
  EXPECT_EQ(Errors(),
            "Cannot store the settings in " + hive_ + ": cannot lock the file: Is a directory.\n");
  EXPECT_TRUE(f_->Visible());
  EXPECT_EQ(read_file(hive_), before);
  fs::remove(hive_ + ".lock");
  Click(f_->butOK);
  EXPECT_EQ(Errors(), "");
  EXPECT_FALSE(f_->Visible());
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(savConf::kSettingsKey, false));
  EXPECT_EQ(reg.ReadInteger(savConf::kPlayAudioCDValue), 1);
}

// Choices made through the boxes reach the store as the working flags.
TEST_F(Dialog, OkStoresTheChoices) {
  const std::string wav = dir_ + "/tone.wav";
  write_wav(wav, 200);
  Open();
  ::setenv("QUBA_OPEN_DIALOG_ANSWER", wav.c_str(), 1);
  Click(f_->Button1);
  Tick(f_->PlayCD);
  Tick(f_->CheckBox2);
  Tick(f_->PlayCD);  // clear: "Random Play CD" keeps its tick
  Tick(f_->Mute);
  Click(f_->butOK);
  EXPECT_EQ(Errors(), "");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(savConf::kSettingsKey, false));
  EXPECT_EQ(reg.ReadString(savConf::kSoundFileValue), wav);
  EXPECT_EQ(reg.ReadInteger(savConf::kVolumeValue), 255) << "muted";
  EXPECT_EQ(reg.ReadInteger(savConf::kPlayAudioCDValue), 0);
  EXPECT_EQ(reg.ReadInteger(savConf::kPlayRandomValue), 1);
  EXPECT_EQ(reg.ReadInteger(savConf::kMutedValue), 1);
  EXPECT_FALSE(fs::exists(dir_ + "/win/tmp.mid")) << "the song written at opening is gone";
}

// Cancel stops a running test and writes nothing; the song's file stays.
TEST_F(Dialog, CancelStopsTheTestAndWritesNothing) {
  Open();
  Click(f_->Button2);
  ASSERT_EQ(f_->mp1->Mode(), mpPlaying);
  Click(f_->butCancel);
  EXPECT_EQ(Errors(), "");
  EXPECT_NE(f_->mp1->Mode(), mpPlaying);
  EXPECT_FALSE(f_->Visible());
  EXPECT_FALSE(fs::exists(hive_));
  EXPECT_TRUE(fs::exists(dir_ + "/win/tmp.mid"));
}

// "Muted" stored as a string: the reads before it ran, "Sound File" was not read, the
// caption is the design's, and the dialog is open.
TEST_F(Dialog, AMutedStringStopsTheCreationWithItsError) {
  const std::string wav = dir_ + "/tone.wav";
  write_wav(wav, 200);
  Store(savConf::kVolumeValue, 40);
  Store(savConf::kPlayAudioCDValue, 1);
  Store(savConf::kPlayRandomValue, 1);
  StoreString(savConf::kSoundFileValue, wav);
  StoreString(savConf::kMutedValue, "1");
  Open();
  EXPECT_EQ(Errors(), "Invalid data type for 'Muted'.\n");  // the box ends it with a stop
  EXPECT_TRUE(f_->Visible());
  EXPECT_EQ(f_->Caption(), "Vornel Quba Setup");
  EXPECT_EQ(f_->Vol1->Currentvolume(), 40);
  EXPECT_TRUE(savConf::PlayAudioCD);
  EXPECT_TRUE(savConf::PlayRandom);
  EXPECT_EQ(savConf::SoundFile, "");
  EXPECT_FALSE(f_->CheckBox1->Checked());
  EXPECT_FALSE(f_->PlayCD->Checked());
  EXPECT_FALSE(fs::exists(dir_ + "/win/tmp.mid"));
}

// Test plays the file and Stop stops it; a second Test starts it again. The slider goes
// to the device of the file's kind.
TEST_F(Dialog, TestPlaysTheFileAndStopStopsIt) {
  const std::string wav = dir_ + "/tone.wav";
  write_wav(wav, 3000);
  StoreString(savConf::kSoundFileValue, wav);
  Open();
  EXPECT_EQ(f_->Vol1->VolumeType(), VWaveOut);
  Click(f_->Button2);
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(f_->mp1->Mode(), mpPlaying);
  EXPECT_EQ(f_->mp1->FileName(), wav);
  EXPECT_EQ(Globals::SoundKind, "WAV");
  Click(f_->Button2);
  EXPECT_EQ(f_->mp1->Mode(), mpPlaying);
  EXPECT_LT(f_->mp1->Position(), 1000) << "from the start again";
  Click(f_->Button4);
  EXPECT_NE(f_->mp1->Mode(), mpPlaying);
  Click(f_->Button4);  // nothing plays: nothing happens
  EXPECT_EQ(Errors(), "");

  // The default song chosen and its file deleted meanwhile: written again and played,
  // the slider on the MIDI-out device.
  Tick(f_->CheckBox1);
  Tick(f_->CheckBox1);
  fs::remove(dir_ + "/win/tmp.mid");
  Click(f_->Button2);
  EXPECT_EQ(Errors(), "");
  EXPECT_TRUE(fs::exists(dir_ + "/win/tmp.mid"));
  EXPECT_EQ(f_->Vol1->VolumeType(), VMidi);
  EXPECT_EQ(f_->mp1->FileName(), dir_ + "/win/tmp.mid");
}

// A file the system cannot play: the MCI error in the box, the rest of the test not run,
// the dialog open; the slider had already gone to the file's kind.
TEST_F(Dialog, TestOfAFileThatCannotPlayShowsTheMCIError) {
  const std::string words = dir_ + "/words.wav";
  std::ofstream(words) << "not a sound at all";
  StoreString(savConf::kSoundFileValue, words);
  Open();
  Click(f_->Button2);
  const std::string shown = Errors();
  EXPECT_EQ(shown, "The specified file cannot be played on the specified MCI device. The file may be "
                   "corrupt, or not in the correct format.\n");
  EXPECT_TRUE(f_->Visible());
  EXPECT_NE(f_->mp1->Mode(), mpPlaying);
  EXPECT_EQ(f_->Vol1->VolumeType(), VWaveOut);
  Click(f_->butCancel);
  EXPECT_EQ(Errors(), "");
}

// CD chosen: with an audio CD in E: only the CD plays, from track 1; without one the file
// plays and PlayAudioCD is cleared while the box stays ticked.
TEST_F(Dialog, TestWithCDMusic) {
  const std::string wav = dir_ + "/tone.wav";
  write_wav(wav, 3000);
  StoreString(savConf::kSoundFileValue, wav);
  Store(savConf::kPlayAudioCDValue, 1);
  Open();
  Click(f_->Button2);
  EXPECT_EQ(Errors(), "");
  EXPECT_FALSE(savConf::PlayAudioCD);
  EXPECT_TRUE(f_->PlayCD->Checked());
  EXPECT_EQ(f_->mp1->DeviceType(), dtAutoSelect);
  EXPECT_EQ(f_->mp1->Mode(), mpPlaying);
  Click(f_->Button4);

  ASSERT_TRUE(Globals::CanPlayMidi) << "the CD test needs a MIDI device (a soundfont)";
  {
    test::put_in_drive('e', test::make_audio_cd(dir_, "three", 3, 2.0));
    Tick(f_->PlayCD);
    Tick(f_->PlayCD);
    ASSERT_TRUE(savConf::PlayAudioCD);
    Click(f_->Button2);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(Globals::CDDrive, "e:");
    EXPECT_EQ(f_->mp1->DeviceType(), dtCDAudio);
    EXPECT_EQ(f_->mp1->FileName(), "e:");
    EXPECT_EQ(f_->mp1->Mode(), mpPlaying);
    EXPECT_EQ(f_->mp1->Position() & 0xFF, 1) << "track 1";
    EXPECT_EQ(Globals::SoundKind, "E:") << "the kind follows the player's file name";
    // Mute after the CD test: the MIDI-out and CD-audio devices silenced, the CD's former
    // volume kept; clearing restores the CD-audio device only.
    const int cd_before = cd_attenuation();
    Tick(f_->Mute);
    EXPECT_EQ(cd_attenuation(), 255);
    EXPECT_EQ(midi_out_attenuation(), 255);
    EXPECT_EQ(Globals::SavedVolume, cd_before);
    Tick(f_->Mute);
    EXPECT_EQ(cd_attenuation(), cd_before);
    EXPECT_EQ(midi_out_attenuation(), 255);
    // Random: every start is a track of the disc, never track 0.
    Tick(f_->CheckBox2);
    ASSERT_TRUE(savConf::PlayRandom);
    std::set<int> starts;
    for (int i = 0; i < 12; ++i) {
      Click(f_->Button2);
      EXPECT_EQ(f_->mp1->Mode(), mpPlaying);
      starts.insert(f_->mp1->Position() & 0xFF);
      ::usleep(3000);  // a new seed from the time of day
    }
    EXPECT_EQ(Errors(), "");
    for (int t : starts) {
      EXPECT_GE(t, 1);
      EXPECT_LE(t, 3);
    }
    EXPECT_GT(starts.size(), 1u) << "twelve draws all on one track";
    Tick(f_->CheckBox2);
    // Muted, CD chosen: the test is silent.
    Click(f_->Button4);
    Tick(f_->Mute);
    Click(f_->Button2);
    EXPECT_NE(f_->mp1->Mode(), mpPlaying);
  }
}

// Mute with a WAV file: the wave-out device silenced, the slider at the bottom, the level
// empty; cleared, the former volume comes back. With no kind yet, MIDI-out is silenced
// and clearing restores nothing.
TEST_F(Dialog, MuteSilencesTheDeviceOfTheKind) {
  const std::string wav = dir_ + "/tone.wav";
  write_wav(wav, 200);
  StoreString(savConf::kSoundFileValue, wav);
  Store(savConf::kVolumeValue, 60);
  Open();
  ASSERT_EQ(Globals::SoundKind, "WAV");
  EXPECT_EQ(wave_out_attenuation(), 60);
  Tick(f_->Mute);
  EXPECT_TRUE(savConf::IsMuted);
  EXPECT_EQ(Globals::SavedVolume, 60);
  EXPECT_EQ(wave_out_attenuation(), 255);
  EXPECT_EQ(f_->tb1->Position(), 255);
  EXPECT_EQ(f_->pb1->Position(), 0);
  Tick(f_->Mute);
  EXPECT_FALSE(savConf::IsMuted);
  EXPECT_EQ(wave_out_attenuation(), 60);
  EXPECT_EQ(f_->tb1->Position(), 60);
  EXPECT_EQ(f_->pb1->Position(), 195);
  f_.reset();

  Globals::SoundKind.clear();
  Store(savConf::kMutedValue, 1);
  Store(savConf::kVolumeValue, 30);
  StoreString(savConf::kSoundFileValue, dir_ + "/gone.wav");
  const int midi_before = midi_out_attenuation();
  ASSERT_NE(midi_before, 255);
  Open();  // ticked at creation, before any kind: the MIDI-out device
  EXPECT_EQ(midi_out_attenuation(), 255);
  EXPECT_EQ(Globals::SavedVolume, midi_before);
  EXPECT_EQ(wave_out_attenuation(), 30);
  EXPECT_EQ(Globals::SoundKind, "MID") << "creation then took the default song's kind";
  Tick(f_->Mute);  // cleared with a MIDI kind: the MIDI-out device comes back
  EXPECT_EQ(midi_out_attenuation(), midi_before);
  EXPECT_EQ(wave_out_attenuation(), 30);
  EXPECT_FALSE(savConf::IsMuted);
}
