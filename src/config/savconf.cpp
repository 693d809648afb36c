#include "config/savconf.h"

#include "config/music.h"
#include "config/settings.h"
#include "framework/registry/registry.h"
#include "globals/globals.h"
#include "system/audio/mmsystem.h"
#include "system/kernel/files.h"

namespace quba {

void TfrmConfig::RegisterProperties(TClassBuilder<TfrmConfig>&) {}

TfrmConfig::TfrmConfig(TComponent* AOwner) : TForm(AOwner) {
  PublishField("Label1", Label1);
  PublishField("Label3", Label3);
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
  PublishMethod("butCancelClick", &TfrmConfig::butCancelClick);
}

void TfrmConfig::FormCreate(TObject*) {
  Vol1->FindDevices();
  Globals::CanPlaySound = waveOutGetNumDevs() != 0;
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
  if (savConf::PlayRandom) CheckBox2->SetChecked(true);
  SetCaption("Quba Configuration");
  if (Globals::CanPlaySound && !savConf::PlayAudioCD) {
    mp1->SetFileName(savConf::SoundFile);
    savConf::RightStr(savConf::SoundFile, 3);
    savConf::ApplyVolumeOfKind(*Vol1);
  }
  if (savConf::PlayAudioCD) {
    Vol1->SetVolumeType(VCDvol);
    Vol1->ApplyVolume();
  }
}

void TfrmConfig::Button1Click(TObject*) {
  if (!OpenDialog1->Execute()) return;
  savConf::SoundFile = OpenDialog1->FileName();
  SetCaption(OpenDialog1->FileName());
}

void TfrmConfig::PlayCDClick(TObject*) {
  if (PlayCD->Checked()) {
    savConf::PlayAudioCD = true;
    CheckBox2->SetEnabled(true);
  } else {
    savConf::PlayAudioCD = false;
  }
}

void TfrmConfig::CheckBox2Click(TObject*) {
  if (CheckBox2->Checked()) {
    savConf::PlayRandom = true;
    PlayCD->SetChecked(true);
  } else {
    savConf::PlayRandom = false;
  }
}

void TfrmConfig::CheckBox1Click(TObject*) {
  if (CheckBox1->Checked()) Sucksnd();
}

void TfrmConfig::butCancelClick(TObject*) {
  if (mp1->Mode() == mpPlaying) {
    mp1->Stop();
    mp1->Close();
  }
  Close();
}

void TfrmConfig::CheckForAvailableCDROMS() { savConf::CheckForAvailableCDROMS(savConf::PlayAudioCD); }

std::int32_t TfrmConfig::IsAudioCD(char Letter) { return savConf::IsAudioCD(Letter); }

void TfrmConfig::Sucksnd() { savConf::Sucksnd(savConf::SoundFile); }

}  // namespace quba
