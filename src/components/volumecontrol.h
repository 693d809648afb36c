// Unit VolumeControl: TVolumeControl, a non-visual component that reads and sets the
// volume of one sound device, polls it every UpdateTimerInterval milliseconds, and keeps
// a bound track bar (the slider, 0 loud at the top .. 255 silent) and a bound progress
// bar (the level, 255 - the slider) in step with it.
//
// Currentvolume is an attenuation: 0 is the loudest, 255 silence. The device's 32-bit
// volume word (left channel in the low 16 bits, right in the high 16 bits) is read from
// the left channel's high byte only, and written as the same 16-bit value (255 -
// Currentvolume) * 256 in both channels: 0 writes 0xFF00 per channel, 158 writes 0x6100,
// 255 writes 0.
//
// How the forms use it: set VolumeType for the music source, set Currentvolume to the
// stored setting, then ApplyVolume (setting Currentvolume to the value it holds writes
// nothing, and a change of VolumeType replaces Currentvolume with the device's own
// volume).
//
// OnVolumeChange fires in two cases only: a read (on a VolumeType change or at a poll)
// finds the device at another value than Currentvolume, or the user's slider move
// changes Currentvolume. Setting Currentvolume from code and ApplyVolume never fire it.
#pragma once

#include <array>
#include <cstdint>

#include "framework/comctrls.h"
#include "framework/component.h"
#include "framework/extctrls.h"
#include "system/base/wintypes.h"

namespace quba {

enum TVolumeType { VCDvol, VLine, VSynth, VPCSpeaker, VWaveOut, VMidi };
constexpr int kVolumeTypeCount = 6;

// The device number of each volume type, shared by every TVolumeControl for the whole
// run: the four auxiliary devices are fixed (CD audio 1, line in 0, synthesizer 2, PC
// speaker 3); the wave-out and MIDI-out entries start at 1 and 2 and only FindDevices
// changes them (the last instance to run it decides for all).
extern std::array<DWORD, kVolumeTypeCount> VolumeDeviceIds;

class TVolumeControl : public TComponent {
  QUBA_CLASS(TVolumeControl, TComponent)
  // Reads the CD-audio volume and starts polling.
  explicit TVolumeControl(TComponent* AOwner);
  ~TVolumeControl() override;

  // Picks the lowest wave-out and MIDI-out device numbers that report volume control.
  void FindDevices();
  // Writes Currentvolume to the device, even when unchanged, and updates both bars.
  void ApplyVolume();

  // ---- Published properties (stored order) ---------------------------------------------
  TVolumeType VolumeType() const { return FVolumeType; }
  void SetVolumeType(TVolumeType Value);
  BYTE Currentvolume() const { return FCurrentvolume; }
  void SetCurrentvolume(BYTE Value);
  TTrackBar* TrackBar() const { return FTrackBar; }
  void SetTrackBar(TTrackBar* Value);
  WORD UpdateTimerInterval() const { return FUpdateTimerInterval; }
  void SetUpdateTimerInterval(WORD Value);
  TProgressBar* ProgressBar() const { return FProgressBar; }
  void SetProgressBar(TProgressBar* Value);
  TNotifyEvent OnVolumeChange;

  // The polling timer (owned).
  TTimer* Timer() const { return FTimer; }

  // Handlers: the bound track bar's OnChange and the polling timer's OnTimer.
  void TrackBarChange(TObject* Sender);
  void TimerTick(TObject* Sender);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

  void ReadVolume();
  void WriteVolume();
  void UpdateTrackBar();
  void UpdateProgressBar();

 private:
  // The device number for VolumeType; false (after the message) for a value outside the six.
  bool DeviceId(DWORD& Id) const;
  void ForceTrackBarSettings();

  TTimer* FTimer = nullptr;
  WORD FUpdateTimerInterval = 500;
  TVolumeType FVolumeType = VCDvol;
  BYTE FCurrentvolume = 0;
  TTrackBar* FTrackBar = nullptr;
  TProgressBar* FProgressBar = nullptr;
};

}  // namespace quba
