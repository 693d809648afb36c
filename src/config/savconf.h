// Unit savConf: TfrmConfig, the configuration dialog of configure mode.
//
// The user picks the background music (a sound file, the built-in default song, or an
// audio CD in order or at random), its volume and mute, and stores the choice with OK.
// The check boxes are ticked from code at creation; a tick set from code runs the box's
// click handler as a user's click does, which keeps the working copies of the settings
// (config/settings.h) in step.
//
// Test plays the current choice through the dialog's own player mp1 (the CD first, when
// "Play Audio CD" is chosen and an audio CD is found; else the sound file, the default
// song when none exists); Stop ends it. Mute silences the device of the music's kind
// and keeps its former volume in Globals::SavedVolume, one value for every device.
// Volume changes act on the devices at once; only OK stores the settings, all of them in
// one replace of the hive file. An error in a handler ends that handler and is shown in
// the standard error box; the dialog stays, also when OK could not store the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/verslab.h"
#include "components/volumecontrol.h"
#include "framework/comctrls.h"
#include "framework/dialogs.h"
#include "framework/forms.h"
#include "framework/mplayer.h"
#include "framework/stdctrls.h"

namespace quba {

class TfrmConfig : public TForm {
  QUBA_CLASS(TfrmConfig, TForm)
  explicit TfrmConfig(TComponent* AOwner);

  // Handlers bound by the stored form.
  void FormCreate(TObject* Sender);
  void Button1Click(TObject* Sender);
  void PlayCDClick(TObject* Sender);
  void CheckBox2Click(TObject* Sender);
  void CheckBox1Click(TObject* Sender);
  void butOKClick(TObject* Sender);
  void butCancelClick(TObject* Sender);
  void MuteClick(TObject* Sender);
  void Button2Click(TObject* Sender);  // Test
  void Button4Click(TObject* Sender);  // Stop

  // Audio-CD discovery: PlayAudioCD and Globals::CDDrive (config/music.h).
  void CheckForAvailableCDROMS();
  std::int32_t IsAudioCD(char Letter);
  // Writes the default song and makes it the sound file.
  void Sucksnd();
  // The sound-kind rule (Globals::SoundKind).
  void RightStr(const std::string& S, std::uint16_t N);

  // Components of the stored form.
  TLabel* Label1 = nullptr;
  TLabel* Label3 = nullptr;
  TVersionLabel* VersionLabel1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* cpmid = nullptr;
  TButton* butOK = nullptr;
  TButton* butCancel = nullptr;
  TButton* Button1 = nullptr;
  TTrackBar* tb1 = nullptr;
  TCheckBox* PlayCD = nullptr;
  TCheckBox* CheckBox2 = nullptr;
  TCheckBox* Mute = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button4 = nullptr;
  TMediaPlayer* mp1 = nullptr;
  TProgressBar* pb1 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TVolumeControl* Vol1 = nullptr;

 private:
  // Stops and closes the test music when it plays.
  void StopTest();
};

}  // namespace quba
