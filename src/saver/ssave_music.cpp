// Unit Ssave: the saver's music through mp1. Prepared at creation (the volume device of
// the music's kind, the default song written when the stored file is missing, the search
// for an audio CD), started at the first activation, played again from mp1Notify after
// each successful end, stopped and closed by EndSaver.
#include "config/music.h"
#include "framework/application.h"
#include "framework/sysutils.h"
#include "globals/globals.h"
#include "saver/saver_settings.h"
#include "saver/ssave.h"
#include "system/kernel/files.h"

namespace quba {

void TScrn::SetStoredVolume() {
  if (FVolume) Vol1->SetCurrentvolume(*FVolume);
}

void TScrn::PrepareMusic() {
  Globals::CanPlaySound = true;
  if (!FPlayCD) {
    mp1->SetFileName(FSoundFile);
    if (!kernel::file_exists(FSoundFile)) {
      Sucksnd();
      mp1->SetFileName(FSoundFile);
    }
    Ssave::RightStr(mp1->FileName(), 3);
    if (Globals::SoundKind == "WAV") {
      Vol1->SetVolumeType(VWaveOut);
      SetStoredVolume();
      Vol1->ApplyVolume();
    }
    if (Globals::SoundKind == "MID") {
      if (!Globals::CanPlayMidi) Globals::CanPlaySound = false;
      Vol1->SetVolumeType(VMidi);
      SetStoredVolume();
      Vol1->ApplyVolume();
    }
  } else {
    Vol1->SetVolumeType(VCDvol);
    SetStoredVolume();
    Vol1->ApplyVolume();
    Globals::CDDrive.clear();
    CheckForAvailableCDROMS();
    if (FMuted) Globals::CanPlaySound = false;
    SetVisible(true);
  }
}

void TScrn::StartMusic() {
  if (!FPlayCD) {
    if (kernel::file_exists(FSoundFile)) mp1->SetFileName(FSoundFile);
    Ssave::RightStr(FSoundFile, 3);
    savConf::ApplyVolumeOfKind(*Vol1);
  } else {
    mp1->SetDeviceType(dtCDAudio);
    Vol1->SetVolumeType(VCDvol);
    Vol1->ApplyVolume();
  }
  if (Globals::CanPlaySound && !FPlayCD && FSoundFile.size() > 2) {
    mp1->SetWait(true);
    mp1->Open();
    Application->ProcessMessages();
    mp1->Play();
    Application->ProcessMessages();
  }
  if (Globals::CanPlaySound && FPlayCD) {
    mp1->SetFileName(Globals::CDDrive);
    mp1->Open();
    Application->ProcessMessages();
    if (!FPlayRandom) {
      mp1->SetPosition(1);
      mp1->Play();
      Application->ProcessMessages();
    } else {
      Randomize();
      mp1->SetPosition(Random(mp1->Tracks()) + 1);
      Application->ProcessMessages();
      mp1->Play();
      Application->ProcessMessages();
    }
  }
}

void TScrn::mp1Notify(TObject*) {
  // Superseded, aborted by a stop, or failed: the music does not start again.
  if (mp1->NotifyValue() != nvSuccessful) return;
  if (Globals::CanPlaySound && FPlayCD) {
    mp1->SetFileName(Globals::CDDrive);
    mp1->SetDeviceType(dtCDAudio);
    mp1->Open();
    Application->ProcessMessages();
    if (FPlayRandom) {
      Randomize();
      mp1->SetPosition(Random(mp1->Tracks()) + 1);
      mp1->Play();
      Application->ProcessMessages();
    } else {
      mp1->SetPosition(1);
      mp1->Play();
      Application->ProcessMessages();
    }
  }
  // At the end of the file the player rewinds first: the file plays again from its start.
  if (Globals::CanPlaySound && !FPlayCD) mp1->Play();
}

void TScrn::StopMusic() {
  if (!mp1 || mp1->DeviceID() == 0) return;
  const TMPModes mode = mp1->Mode();
  if (mode == mpPlaying || mode == mpOpen) {
    mp1->Stop();
    mp1->Close();
  }
}

void TScrn::CheckForAvailableCDROMS() { savConf::CheckForAvailableCDROMS(FPlayCD); }

std::int32_t TScrn::IsAudioCD(char Letter) { return savConf::IsAudioCD(Letter); }

void TScrn::Sucksnd() { savConf::Sucksnd(FSoundFile); }

}  // namespace quba
