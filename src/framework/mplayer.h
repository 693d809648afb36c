// TMediaPlayer: the MCI media player, a bar of buttons over one MCI device.
//
// The program drives it from code: FileName and DeviceType say what Open opens (closing
// what was open first); Play plays from the current position (or StartPos) to the end
// and reports the end through OnNotify, delivered by the message loop, with NotifyValue
// nvSuccessful only when the media really reached its end (nvSuperseded, nvAborted or
// nvFailure otherwise). Open raises EMCIDeviceError with the MCI error text; the other
// commands record their error in Error and raise only "No MCI device open" when no
// device is open. With AutoRewind a Play at the end of the media starts again from its
// start. A CD opened with dtCDAudio counts positions in tracks (tfTMSF): a position that
// is a plain track number means the start of that track.
//
// The button bar (play, pause, stop, next, previous, step, back, record, eject) draws
// itself; the program moves it out of sight by its Left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/controls.h"
#include "framework/sysutils.h"

namespace quba {

namespace mci {
class Device;
}

// An MCI command of the media player failed.
class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
};

enum TMPDeviceTypes {
  dtAutoSelect, dtAVIVideo, dtCDAudio, dtDAT, dtDigitalVideo, dtMMMovie, dtOther,
  dtOverlay, dtScanner, dtSequencer, dtVCR, dtVideodisc, dtWaveAudio
};
enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };
enum TMPTimeFormats {
  tfMilliseconds, tfHMS, tfMSF, tfFrames, tfSMPTE24, tfSMPTE25, tfSMPTE30, tfSMPTE30Drop,
  tfBytes, tfSamples, tfTMSF
};

class TMediaPlayer : public TCustomControl {
  QUBA_CLASS(TMediaPlayer, TCustomControl)
  explicit TMediaPlayer(TComponent* AOwner);
  ~TMediaPlayer() override;

  void Open();
  void Close();
  void Play();
  void Stop();

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& v) { FFileName = v; }
  TMPDeviceTypes DeviceType() const { return FDeviceType; }
  void SetDeviceType(TMPDeviceTypes v) { FDeviceType = v; }
  bool AutoRewind() const { return FAutoRewind; }
  void SetAutoRewind(bool v) { FAutoRewind = v; }
  // For the next command only.
  void SetWait(bool v);
  void SetNotify(bool v);

  TMPTimeFormats TimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TMPTimeFormats v);
  int32_t Position();
  void SetPosition(int32_t v);
  int32_t StartPos();
  void SetStartPos(int32_t v);
  int32_t Length();
  int32_t Tracks();
  TMPModes Mode();
  TMPNotifyValues NotifyValue() const { return FNotifyValue; }
  // The MCI error of the last command (0: none) and its text.
  uint32_t Error() const { return FError; }
  std::string ErrorMessage() const;
  uint32_t DeviceID() const;

  TNotifyEvent OnNotify;

 protected:
  void Paint() override;
  void DoNotify();

 private:
  void CheckIfOpen() const;
  void MMNotify(uintptr_t wparam);

  std::string FFileName;
  TMPDeviceTypes FDeviceType = dtAutoSelect;
  TMPTimeFormats FTimeFormat = tfMilliseconds;
  bool FAutoRewind = true;
  bool FWait = false, FUseWait = false;
  bool FNotify = true, FUseNotify = false;
  int32_t FFrom = 0;
  bool FUseFrom = false;
  TMPNotifyValues FNotifyValue = nvSuccessful;
  uint32_t FError = 0;
  HWND FNotifyWindow = 0;
  std::unique_ptr<mci::Device> FDevice;
};

}  // namespace quba
