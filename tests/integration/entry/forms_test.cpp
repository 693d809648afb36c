// The two main forms read from the program's own stored forms, on a private Xvfb.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/savconf.h"
#include "config/settings.h"
#include "framework/application.h"
#include "framework/registry/registry.h"
#include "framework/winuser.h"
#include "globals/globals.h"
#include "main/form_resources.h"
#include "other_client.h"
#include "saver/ssave.h"
#include "support/user_folder.h"
#include "support/xvfb.h"

using namespace quba;
namespace fs = std::filesystem;

namespace {

class Forms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::StartXvfb("800x600x24"));
    Application->Initialize();  // as the main block does before its forms
    InstallFormResourceLoader();
  }

  void SetUp() override {
    dir_ = test::MakeTempFolder("forms");
    test::UseUserFolder(dir_);
    ::unsetenv("QUBA_OPEN_DIALOG_ANSWER");
    savConf::SoundFile.clear();
    savConf::PlayAudioCD = savConf::PlayRandom = savConf::IsMuted = false;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Store(const char* name, int value) { test::StoreSetting(name, value); }
  void StoreString(const char* name, const std::string& value) { test::StoreSetting(name, value); }

  std::string dir_;
};

}  // namespace

TEST_F(Forms, ConfigDialogOpensAsStored) {
  std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
  EXPECT_EQ(f->Caption(), "Quba Configuration");
  EXPECT_EQ(f->ClientWidth(), 341);
  EXPECT_EQ(f->ClientHeight(), 262);
  EXPECT_EQ(f->BorderStyle(), bsDialog);
  EXPECT_EQ(f->tb1->Left(), 304);
  EXPECT_EQ(f->tb1->Max(), 255);
  EXPECT_EQ(f->tb1->Orientation(), trVertical);
  EXPECT_EQ(f->mp1->Left(), -1000) << "the player's bar out of sight";
  EXPECT_TRUE(f->butOK->Default());
  EXPECT_TRUE(f->butCancel->Cancel());
  EXPECT_EQ(f->Button1->Caption(), "Select Sound File");
  EXPECT_EQ(f->OpenDialog1->Filter(), "Sound Files|*.wav;*.mid");
  EXPECT_FALSE(f->CheckBox2->Enabled());
  // No sound file stored: the default song is chosen and written, and the slider follows
  // the MIDI-out device.
  EXPECT_TRUE(f->CheckBox1->Checked());
  EXPECT_EQ(savConf::SoundFile, Globals::WindowsDir + "/tmp.mid");
  EXPECT_EQ(f->mp1->FileName(), savConf::SoundFile);
  EXPECT_EQ(f->Vol1->VolumeType(), VMidi);
  EXPECT_EQ(f->tb1->Position(), f->Vol1->Currentvolume());
  EXPECT_TRUE(f->cpmid->Visible());
  EXPECT_EQ(f->cpmid->Caption(), Globals::CanPlayMidi ? "Can Play Midi" : "No Midi Devices!");
}

TEST_F(Forms, StoredRandomPlayTicksBothBoxes) {
  Store(savConf::kPlayRandomValue, 1);
  Store(savConf::kPlayAudioCDValue, 0);
  std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
  EXPECT_TRUE(f->CheckBox2->Checked());
  EXPECT_TRUE(f->PlayCD->Checked());
  EXPECT_TRUE(savConf::PlayAudioCD);
  EXPECT_TRUE(savConf::PlayRandom);
  EXPECT_TRUE(f->CheckBox2->Enabled());
}

// The stored volume goes to the volume control (its low 8 bits); a WAV file keeps the
// slider on the wave-out device, CD music puts it on the CD-audio device.
TEST_F(Forms, StoredVolumeAndCDMusicReachTheVolumeControl) {
  Store(savConf::kVolumeValue, 300);
  std::ofstream(dir_ + "/a.wav") << "RIFF";
  StoreString(savConf::kSoundFileValue, dir_ + "/a.wav");
  {
    std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
    EXPECT_EQ(f->Vol1->VolumeType(), VWaveOut);
    EXPECT_EQ(f->Vol1->Currentvolume(), 44);
    EXPECT_EQ(f->tb1->Position(), 44);
  }
  Store(savConf::kPlayAudioCDValue, 1);
  std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
  EXPECT_EQ(f->Vol1->VolumeType(), VCDvol);
}

TEST_F(Forms, ClearingPlayCDKeepsRandomPlay) {
  std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
  f->PlayCD->SetChecked(true);
  EXPECT_TRUE(f->CheckBox2->Enabled());
  f->CheckBox2->SetChecked(true);
  f->PlayCD->SetChecked(false);
  EXPECT_FALSE(savConf::PlayAudioCD);
  EXPECT_TRUE(savConf::PlayRandom);
  EXPECT_TRUE(f->CheckBox2->Checked());
  EXPECT_TRUE(f->CheckBox2->Enabled());
}

TEST_F(Forms, ExistingSoundFileKeepsDefaultSongClear) {
  const std::string song = dir_ + "/song.wav";
  std::ofstream(song) << "RIFF";
  StoreString(savConf::kSoundFileValue, song);
  std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
  EXPECT_FALSE(f->CheckBox1->Checked());
  EXPECT_EQ(savConf::SoundFile, song);
}

TEST_F(Forms, SelectSoundFileTakesThePathAndShowsIt) {
  std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
  ::setenv("QUBA_OPEN_DIALOG_ANSWER", "/music/first.mid", 1);
  f->Button1->Click();
  ::setenv("QUBA_OPEN_DIALOG_ANSWER", "/music/second.wav", 1);
  f->Button1->Click();
  EXPECT_EQ(savConf::SoundFile, "/music/second.wav");
  EXPECT_EQ(f->Caption(), "/music/second.wav");
  ::setenv("QUBA_OPEN_DIALOG_ANSWER", "", 1);  // cancelled: nothing changes
  f->Button1->Click();
  EXPECT_EQ(savConf::SoundFile, "/music/second.wav");
  EXPECT_TRUE(f->CheckBox1->Checked());
}

// A settings file that does not parse: the dialog says where and why, once, and that OK
// cannot store; the saver runs on its defaults and says nothing. The file stays as it is.
TEST_F(Forms, MalformedSettingsAreShownByTheDialogOnly) {
  const std::string path = dir_ + "/config/quba/user.reg";
  fs::create_directories(dir_ + "/config/quba");
  const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n\"Volume\"=dword:zz\n";
  std::ofstream(path, std::ios::binary) << text;
  const std::string log = dir_ + "/messages";
  ::setenv("QUBA_MESSAGE_LOG", log.c_str(), 1);
  auto read_log = [&] {
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(log);
    return all;
  };
  TRegistry::TakeHiveProblem();  // nothing left from earlier tests
  {
    std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
    EXPECT_FALSE(f->Mute->Checked());
  }
  EXPECT_EQ(read_log(), path + " line 4: dword: needs 1 to 8 hex digits\n\n"
                               "OK cannot store the settings until this file is fixed or moved away.\n");

  fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir_ + "/win/Quba.avi");
  {
    std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
    Application->OnIdle = nullptr;
  }
  EXPECT_EQ(read_log(), "");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), text);
  ::unsetenv("QUBA_MESSAGE_LOG");
}

TEST_F(Forms, SaverCoversTheScreenWithThePicture) {
  fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir_ + "/win/Quba.avi");
  std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
  EXPECT_EQ(s->BorderStyle(), bsNone);
  EXPECT_TRUE(s->KeyPreview());
  EXPECT_EQ(s->Left(), 0);
  EXPECT_EQ(s->Top(), 0);
  EXPECT_EQ(s->Width(), 800);
  EXPECT_EQ(s->Height(), 600);
  EXPECT_EQ(s->LastX(), -1);
  ASSERT_NE(s->Background(), nullptr);
  EXPECT_EQ(s->Background()->Width(), 800);
  EXPECT_EQ(s->Background()->Height(), 600);
  // The first activation placed the dancer along the bottom edge, its clip playing.
  ASSERT_NE(s->mp2, nullptr);
  EXPECT_TRUE(s->mp2->Opened());
  EXPECT_TRUE(s->mp2->Active());
  EXPECT_GE(s->mp2->Left(), 0);
  EXPECT_GE(s->mp2->Top(), 600 - s->mp2->Height() - 14);
  // The picture, not a blank: the centre of the stretched "TWO" is not black.
  EXPECT_NE(const_cast<TBitmap*>(s->Background())->Canvas().Pixel(400, 300), 0);
  // The disk information on drive C: shows the stored readings, not the ones just taken.
  ASSERT_NE(s->dcap, nullptr);
  EXPECT_EQ(s->dcap->Drive(), 'C');
  EXPECT_EQ(s->dcap->DiskLabel(), "WIN95");
  EXPECT_EQ(s->dcap->DiskSerial(), "2B4411EC");
  EXPECT_EQ(s->dcap->ComponentLen(), 255);
  EXPECT_EQ(s->dcap->FileSystem(), "FAT32");
  EXPECT_EQ(s->dcap->DriveType(), 3);
  EXPECT_EQ(s->dcap->DriveFlags(), 16390);
  EXPECT_FALSE(s->dcap->CheckSNChange());
  Application->OnIdle = nullptr;
}

// Full screen, the picture's thread is ordered by the display's opening with the screen's
// size; the form then takes that picture, or draws it again when the size told differs
// from its own. Either way it is the picture the form draws alone.
TEST_F(Forms, APictureOrderedAsTheDisplayOpensIsTheOneTheFormDraws) {
  fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir_ + "/win/Quba.avi");
  auto pixels = [](const TScrn& s) {
    auto* b = const_cast<TBitmap*>(s.Background());
    std::vector<TColor> out;
    for (int y = 0; y < b->Height(); y += 7)
      for (int x = 0; x < b->Width(); x += 5) out.push_back(b->Canvas().Pixel(x, y));
    return out;
  };
  std::unique_ptr<TScrn> alone(MakeForm<TScrn>(nullptr));
  Application->OnIdle = nullptr;
  const std::vector<TColor> want = pixels(*alone);
  alone.reset();
  for (TPoint told : {Point(800, 600), Point(640, 480)}) {
    Ssave::BeginBackground();
    ASSERT_TRUE(Application->OnScreenKnown) << "full screen, the picture waits for the display";
    Application->OnScreenKnown(told);  // as the display's opening does
    std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
    Application->OnIdle = nullptr;
    EXPECT_FALSE(Application->OnScreenKnown);
    ASSERT_EQ(s->Background()->Width(), 800) << told.x;
    ASSERT_EQ(s->Background()->Height(), 600) << told.x;
    EXPECT_EQ(pixels(*s), want) << "told " << told.x << "x" << told.y;
  }
}

// Mouse movements: the first is only recorded; the end needs more than 2 pixels on both
// axes from the reference; after an end routine the next 5 movements are ignored.
TEST_F(Forms, SaverEndsOnARealMouseMovement) {
  fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir_ + "/win/Quba.avi");
  std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
  Ssave::MouseMovesToIgnore = 0;
  s->FormMouseMove(s.get(), {}, 100, 100);
  EXPECT_EQ(s->LastX(), 100);
  s->FormMouseMove(s.get(), {}, 102, 102);   // 2 and 2
  s->FormMouseMove(s.get(), {}, 103, 100);   // 3 and 0
  s->FormMouseMove(s.get(), {}, 400, 101);   // far, one axis only
  EXPECT_FALSE(s->Ending());
  EXPECT_EQ(s->LastX(), 100);
  s->FormMouseMove(s.get(), {}, 97, 103);    // 3 and 3
  EXPECT_TRUE(s->Ending());
  EXPECT_EQ(s->LastX(), 97);
  EXPECT_EQ(Ssave::MouseMovesToIgnore, 5);
  for (int i = 0; i < 5; ++i) s->FormMouseMove(s.get(), {}, 500 + i * 10, 500);
  EXPECT_EQ(Ssave::MouseMovesToIgnore, 0);
  EXPECT_EQ(s->LastX(), 97);
  EXPECT_FALSE(s->Visible());  // no password set: the end was accepted and the window closed
  Application->OnIdle = nullptr;
}

// With the password switched on, the system's check decides: refused, the saver goes on
// (pointer hidden again, the next 5 movements ignored); accepted (low byte nonzero), it
// ends. The check gets the saver window as the owner of its dialog.
TEST_F(Forms, SaverAsksThePasswordCheck) {
  fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir_ + "/win/Quba.avi");
  fs::create_directories(dir_ + "/sys");
  fs::copy_file(QUBA_FAKE_PASSWORD, dir_ + "/sys/PASSWORD.CPL");
  ::setenv("QUBA_SYSDIR", (dir_ + "/sys").c_str(), 1);
  ::setenv("QUBA_FAKE_PASSWORD_CALLS", (dir_ + "/calls").c_str(), 1);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", true));
    reg.WriteInteger("ScreenSaveUsePassword", 1);
  }
  const int shown = ShowCursor(1) - 1;  // the display count before the saver
  ShowCursor(0);
  std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
  s->Show();
  ::setenv("QUBA_FAKE_PASSWORD_ANSWER", "256", 1);  // low byte 0: refused
  WORD key = 'A';
  s->FormKeyDown(s.get(), key, {});
  EXPECT_TRUE(s->Visible());
  EXPECT_TRUE(s->Ending());
  // The new placement let pending movements through: they were among the ignored ones.
  EXPECT_GT(Ssave::MouseMovesToIgnore, 0);
  EXPECT_LE(Ssave::MouseMovesToIgnore, 5);
  EXPECT_EQ(ShowCursor(1), shown);  // hidden again (one below), so one more shows it
  ShowCursor(0);
  ::setenv("QUBA_FAKE_PASSWORD_ANSWER", "1", 1);
  s->FormMouseDown(s.get(), mbLeft, {}, 5, 5);
  EXPECT_FALSE(s->Visible());
  std::ifstream calls(dir_ + "/calls");
  std::string first, second;
  calls >> first >> second;
  EXPECT_EQ(first, std::to_string(s->Handle()));
  EXPECT_EQ(second, first);
  Application->OnIdle = nullptr;
  ::unsetenv("QUBA_SYSDIR");
}

// With the password on, no dialog opens while another program holds the keyboard (what
// is typed would reach that program): the check is not called and the saver goes on.
// Once the other program lets go, the saver takes the grabs again and asks.
TEST_F(Forms, SaverAsksNoPasswordWithoutTheKeyboard) {
  fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir_ + "/win/Quba.avi");
  fs::create_directories(dir_ + "/sys");
  fs::copy_file(QUBA_FAKE_PASSWORD, dir_ + "/sys/PASSWORD.CPL");
  ::setenv("QUBA_SYSDIR", (dir_ + "/sys").c_str(), 1);
  ::setenv("QUBA_FAKE_PASSWORD_CALLS", (dir_ + "/calls").c_str(), 1);
  ::setenv("QUBA_FAKE_PASSWORD_ANSWER", "1", 1);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", true));
    reg.WriteInteger("ScreenSaveUsePassword", 1);
  }
  auto runUntil = [](const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i) {
      Application->ProcessMessages();
      ::usleep(10000);
    }
    return pred();
  };
  std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
  s->Show();
  ASSERT_TRUE(runUntil(InputGrabbed));
  // Another client takes the keyboard in the moment the saver's grabs are given back.
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
  void* other = test::HoldKeyboardElsewhere();
  ASSERT_NE(other, nullptr);
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);
  ASSERT_FALSE(InputGrabbed());
  WORD key = 'A';
  s->FormKeyDown(s.get(), key, {});
  EXPECT_TRUE(s->Visible());
  EXPECT_FALSE(fs::exists(dir_ + "/calls")) << "the check was asked without the keyboard";
  test::LetGoOfKeyboard(other);
  ASSERT_TRUE(runUntil(InputGrabbed)) << "the grabs were not taken again";
  s->FormKeyDown(s.get(), key, {});
  EXPECT_FALSE(s->Visible());
  EXPECT_TRUE(fs::exists(dir_ + "/calls"));
  Application->OnIdle = nullptr;
  ::unsetenv("QUBA_SYSDIR");
}
