#include "config/savconf.h"

#include "config/music.h"
#include "config/settings.h"
#include "framework/application.h"
#include "framework/registry/registry.h"
#include "framework/sysutils.h"
#include "globals/globals.h"
#include "system/audio/mmsystem.h"
#include "system/kernel/files.h"
#include "system/kernel/kernel.h"

namespace quba {

void TfrmConfig::RegisterProperties(TClassBuilder<TfrmConfig>&) {}

// The published names are the ones the stored form uses for its components and handlers, so
// renaming a member means keeping the string or changing the form too. The component pointers are
// still null when this body starts.
TfrmConfig::TfrmConfig(TComponent* AOwner) : TForm(AOwner) {
  PublishField("Label1", Label1);
  PublishField("Label3", Label3);
  PublishField("VersionLabel1", VersionLabel1);
  PublishField("Label2", Label2);
  PublishField("cpmid", cpmid);
  PublishField("butOK", butOK);
  PublishField("butCancel", butCancel);
  PublishField("Button1", Button1);
  PublishField("tb1", tb1);
  PublishField("PlayCD", PlayCD);
  PublishField("CheckBox2", CheckBox2);
  PublishField("Mute", Mute);
  PublishField("Button2", Button2);
  PublishField("Button4", Button4);
  PublishField("mp1", mp1);
  PublishField("pb1", pb1);
  PublishField("CheckBox1", CheckBox1);
  PublishField("OpenDialog1", OpenDialog1);
  PublishField("Vol1", Vol1);
  PublishMethod("FormCreate", &TfrmConfig::FormCreate);
  PublishMethod("Button1Click", &TfrmConfig::Button1Click);
  PublishMethod("PlayCDClick", &TfrmConfig::PlayCDClick);
  PublishMethod("CheckBox2Click", &TfrmConfig::CheckBox2Click);
  PublishMethod("CheckBox1Click", &TfrmConfig::CheckBox1Click);
  PublishMethod("butOKClick", &TfrmConfig::butOKClick);
  PublishMethod("butCancelClick", &TfrmConfig::butCancelClick);
  PublishMethod("MuteClick", &TfrmConfig::MuteClick);
  PublishMethod("Button2Click", &TfrmConfig::Button2Click);
  PublishMethod("Button4Click", &TfrmConfig::Button4Click);
}

void TfrmConfig::FormCreate(TObject*) {
  // Comes before the settings are read, because the callback given to ReadDialogSettings applies
  // the stored volume at once.
  Vol1->FindDevices();
  Globals::CanPlaySound = waveOutGetNumDevs() != 0;
  // Puts the player far outside the visible form; it is driven from code only.
  mp1->SetLeft(-1000);
  if (midiOutGetNumDevs() == 0) {
    cpmid->SetCaption("No Midi Devices!");
    cpmid->SetVisible(true);
    Globals::CanPlayMidi = false;
  } else {
    cpmid->SetCaption("Can Play Midi");
    cpmid->SetVisible(true);
    Globals::CanPlayMidi = true;
  }
  // The callback runs in the middle of the read, before the flags and the sound file are loaded,
  // and not at all when no volume is stored.
  savConf::ReadDialogSettings([this](std::uint8_t volume) {
    Vol1->SetCurrentvolume(volume);
    Vol1->ApplyVolume();
  });
  // A settings file that cannot be used reads as all defaults and is never written
  // over: the user is told once why, and what OK will not do.
  if (const std::string Problem = TRegistry::TakeHiveProblem(); !Problem.empty())
    ShowMessage(Problem + "\n\nOK cannot store the settings until this file is fixed or moved away.");
  // A stored file that exists keeps "Default Song" clear; otherwise it is ticked, which
  // writes the default song.
  CheckBox1->SetChecked(!kernel::file_exists(savConf::SoundFile));
  if (savConf::IsMuted) Mute->SetChecked(true);
  if (savConf::PlayAudioCD) PlayCD->SetChecked(true);
  // Has to precede the PlayAudioCD tests below: the tick runs CheckBox2Click, which ticks PlayCD
  // and so sets PlayAudioCD. Stored values of random on and CD off therefore end with both on.
  if (savConf::PlayRandom) CheckBox2->SetChecked(true);
  SetCaption("Quba Configuration");
  if (Globals::CanPlaySound && !savConf::PlayAudioCD) {
    mp1->SetFileName(savConf::SoundFile);
    // Sets the kind that the next call reads: a path ending in "song.wav" gives "WAV" and selects
    // the wave-out device.
    RightStr(savConf::SoundFile, 3);
    savConf::ApplyVolumeOfKind(*Vol1);
  }
  if (savConf::PlayAudioCD) {
    Vol1->SetVolumeType(VCDvol);
    Vol1->ApplyVolume();
  }
}

void TfrmConfig::Button1Click(TObject*) {
  // Cancelling the file dialog keeps the earlier path and caption.
  if (!OpenDialog1->Execute()) return;
  savConf::SoundFile = OpenDialog1->FileName();
  SetCaption(OpenDialog1->FileName());
}

void TfrmConfig::PlayCDClick(TObject*) {
  if (PlayCD->Checked()) {
    savConf::PlayAudioCD = true;
    CheckBox2->SetEnabled(true);
  } else {
    // Unticking clears this flag alone; PlayRandom and its box stay as they are.
    savConf::PlayAudioCD = false;
  }
}

void TfrmConfig::CheckBox2Click(TObject*) {
  if (CheckBox2->Checked()) {
    savConf::PlayRandom = true;
    // Random order applies to CD tracks, so choosing it chooses the CD as well, through
    // PlayCDClick.
    PlayCD->SetChecked(true);
  } else {
    savConf::PlayRandom = false;
  }
}

void TfrmConfig::CheckBox1Click(TObject*) {
  // Only ticking acts. Unticking neither removes the written file nor changes SoundFile.
  if (CheckBox1->Checked()) Sucksnd();
}

void TfrmConfig::butOKClick(TObject*) {
  savConf::MarkDefaultSong();
  const std::string Song = savConf::DefaultSongPath();
  // A song file that stays (held or protected) stops OK here: nothing is written and the
  // dialog stays open.
  if (kernel::file_exists(Song) && !DeleteFileA(Song.c_str()))
    throw EInOutError("I/O error " + IntToStr(int(GetLastError())));
  StopTest();
  // Settings that cannot be stored keep the dialog open, the user's choices in it: the
  // error (with the system's reason) goes to the standard error box, and OK can be pressed
  // again once the cause is gone, or Cancel.
  savConf::WriteSettings(Vol1->Currentvolume());
  Close();
}

// Stores nothing, but volume changes already applied to the devices are not undone.
void TfrmConfig::butCancelClick(TObject*) {
  StopTest();
  Close();
}

void TfrmConfig::StopTest() {
  // In any other mode, such as stopped, the player is left alone, so calling this without a
  // running test does no harm.
  if (mp1->Mode() == mpPlaying) {
    mp1->Stop();
    mp1->Close();
  }
}

void TfrmConfig::MuteClick(TObject*) {
  if (Mute->Checked()) {
    savConf::IsMuted = true;
    Vol1->SetVolumeType(Globals::SoundKind == "WAV" ? VWaveOut : VMidi);
    Globals::SavedVolume = Vol1->Currentvolume();
    // 255 is full attenuation, hence silence. If Currentvolume was 40, SavedVolume keeps 40 and
    // unmuting sets 40 again.
    Vol1->SetCurrentvolume(255);
    Vol1->ApplyVolume();
    if (mp1->DeviceType() == dtCDAudio) {
      Vol1->SetVolumeType(VCDvol);
      Globals::SavedVolume = Vol1->Currentvolume();
      Vol1->SetCurrentvolume(255);
      Vol1->ApplyVolume();
    }
  } else {
    const auto Restore = [this](TVolumeType Type) {
      Vol1->SetVolumeType(Type);
      // The mask keeps the low eight bits, the 0 to 255 range of the volume control.
      Vol1->SetCurrentvolume(BYTE(Globals::SavedVolume & 0xFF));
      Vol1->ApplyVolume();
    };
    if (Globals::SoundKind == "WAV") Restore(VWaveOut);
    if (Globals::SoundKind == "MID") Restore(VMidi);
    if (mp1->DeviceType() == dtCDAudio) Restore(VCDvol);
    savConf::IsMuted = false;
  }
}

void TfrmConfig::Button2Click(TObject*) {
  // Worked out afresh on each test, because the two lines below may have cleared it last time, for
  // instance while muted.
  Globals::CanPlaySound = waveOutGetNumDevs() != 0;
  if (!Globals::CanPlayMidi) Globals::CanPlaySound = false;
  if (savConf::IsMuted) Globals::CanPlaySound = false;

  // The CD first: when it is chosen and an audio CD is found, only the CD plays.
  if (Globals::CanPlaySound && savConf::PlayAudioCD) {
    // The scan leaves CDDrive alone when it finds nothing, so an earlier drive would otherwise
    // remain.
    Globals::CDDrive.clear();
    CheckForAvailableCDROMS();
    // Tested again because the scan overwrites PlayAudioCD with its result. Without an audio CD it
    // is now false, and the file branch at the end plays instead.
    if (Globals::CanPlaySound && savConf::PlayAudioCD) {
      mp1->SetDeviceType(dtCDAudio);
      mp1->SetFileName(Globals::CDDrive);
      mp1->Open();
      // In this format a position of 1 means track 1, so it is set before StartPos.
      mp1->SetTimeFormat(tfTMSF);
      mp1->SetStartPos(1);
      Application->ProcessMessages();
      if (!savConf::PlayRandom) {
        mp1->SetStartPos(1);
        mp1->Play();
        Application->ProcessMessages();
      } else {
        Randomize();
        // Random(n) gives 0 to n - 1, so adding 1 covers every track: with 12 tracks, 0 starts
        // track 1 and 11 starts track 12.
        mp1->SetStartPos(1 + Random(mp1->Tracks()));
        Application->ProcessMessages();
        mp1->Play();
        Application->ProcessMessages();
      }
    }
  }

  // The file: the kind (and so the slider's device) follows the player's present file
  // name, which after a CD test is the drive.
  if (!kernel::file_exists(savConf::SoundFile)) {
    // Also points SoundFile at the default song, which the next line hands to the player.
    Sucksnd();
    mp1->SetFileName(savConf::SoundFile);
  }
  // After a CD test on "e:" the kind becomes "E:", which matches neither "WAV" nor "MID", so the
  // next call changes no volume.
  RightStr(mp1->FileName(), 3);
  savConf::ApplyVolumeOfKind(*Vol1);
  if (!savConf::PlayAudioCD && kernel::file_exists(savConf::SoundFile)) {
    // Replaces the dtCDAudio that an earlier CD test may have left, so the player picks the device
    // from the file name.
    mp1->SetDeviceType(dtAutoSelect);
    mp1->SetFileName(savConf::SoundFile);
    mp1->Open();
    mp1->Play();
  }
}

void TfrmConfig::Button4Click(TObject*) { StopTest(); }

// The user's choice itself serves as the result flag, so a scan that finds no audio CD switches
// PlayAudioCD off.
void TfrmConfig::CheckForAvailableCDROMS() { savConf::CheckForAvailableCDROMS(savConf::PlayAudioCD); }

std::int32_t TfrmConfig::IsAudioCD(char Letter) { return savConf::IsAudioCD(Letter); }

void TfrmConfig::Sucksnd() { savConf::Sucksnd(savConf::SoundFile); }

void TfrmConfig::RightStr(const std::string& S, std::uint16_t N) { savConf::RightStr(S, N); }

}  // namespace quba
