// Unit savConf: TfrmConfig, the configuration dialog of configure mode.
//
// The user picks the background music (a sound file, the built-in default song, or an
// audio CD in order or at random), its volume and mute, and stores the choice with OK.
// The check boxes are ticked from code at creation; a tick set from code runs the box's
// click handler as a user's click does, which keeps the working copies of the settings
// (config/settings.h) in step.
//
// The stored form binds the handlers declared below and no others. OK, Test, Stop and Mute
// have none: the buttons do nothing when clicked, Mute only changes its tick, and the
// dialog stores nothing (the writer, savConf::WriteSettings, has no caller here). The
// form has no version label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  void butCancelClick(TObject* Sender);

  // Audio-CD discovery: PlayAudioCD and Globals::CDDrive (config/music.h).
  void CheckForAvailableCDROMS();
  std::int32_t IsAudioCD(char Letter);
  // Writes the default song and makes it the sound file.
  void Sucksnd();

  // Components of the stored form.
  TLabel* Label1 = nullptr;
  TLabel* Label3 = nullptr;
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
};

}  // namespace quba
