// TVolumeControl: device volumes through the multimedia volume calls, the polling timer
// and the two bar bindings.
#include "components/volumecontrol.h"

#include "components/volumecontrol_devices.h"
#include "framework/dialogs.h"

namespace quba {

// Indexed by the value of TVolumeType, so the entries must keep the enum's order.
std::array<DWORD, kVolumeTypeCount> VolumeDeviceIds = {
    1,  // VCDvol: auxiliary CD audio
    0,  // VLine: auxiliary line in
    2,  // VSynth: auxiliary synthesizer
    3,  // VPCSpeaker: auxiliary PC speaker
    1,  // VWaveOut: until FindDevices finds one
    2,  // VMidi: until FindDevices finds one
};

namespace {

const TEnumNames<TVolumeType> kVolumeTypeNames = {
    {"VCDvol", VCDvol}, {"VLine", VLine},       {"VSynth", VSynth},
    {"VPCSpeaker", VPCSpeaker}, {"VWaveOut", VWaveOut}, {"VMidi", VMidi},
};

// Stored forms create the component by its class name.
const bool registered = (RegisterClass<TVolumeControl>(), true);

using volume_devices::TKind;

// Any value other than the two output types counts as auxiliary; the callers let DeviceId reject
// values out of range first.
TKind KindOf(TVolumeType type) {
  return type == VWaveOut ? TKind::kWaveOut : type == VMidi ? TKind::kMidiOut : TKind::kAux;
}

}  // namespace

// Applying VolumeType reads the device and may replace Currentvolume, so a stored Currentvolume
// has to be applied after it.
void TVolumeControl::RegisterProperties(TClassBuilder<TVolumeControl>& b) {
  b.Enum("VolumeType", &TVolumeControl::SetVolumeType, kVolumeTypeNames);
  b.Integer("Currentvolume", &TVolumeControl::SetCurrentvolume);
  b.Component("TrackBar", &TVolumeControl::SetTrackBar);
  b.Integer("UpdateTimerInterval", &TVolumeControl::SetUpdateTimerInterval);
  b.Component("ProgressBar", &TVolumeControl::SetProgressBar);
  b.Event("OnVolumeChange", &TVolumeControl::OnVolumeChange);
}

TVolumeControl::TVolumeControl(TComponent* AOwner) : TComponent(AOwner) {
  (void)registered;
  FVolumeType = VCDvol;
  FindDevices();
  // No handler can be assigned yet, so this first read fires no event.
  ReadVolume();
  FUpdateTimerInterval = 500;
  FTimer = new TTimer(this);
  FTimer->SetInterval(500);
  FTimer->SetOnTimer([this](TObject* Sender) { TimerTick(Sender); });
}

TVolumeControl::~TVolumeControl() {
  delete FTimer;  // no tick after this
  FTimer = nullptr;
  // The bar's handler captures this object and must not outlive it.
  if (FTrackBar) FTrackBar->OnChange = nullptr;
}

void TVolumeControl::FindDevices() {
  // Where no device qualifies the entry keeps its value.
  volume_devices::FindWithVolume(TKind::kWaveOut, VolumeDeviceIds[VWaveOut]);
  volume_devices::FindWithVolume(TKind::kMidiOut, VolumeDeviceIds[VMidi]);
}

// Guards the array index; on false, Id is left untouched and the callers give up without reaching
// the device.
bool TVolumeControl::DeviceId(DWORD& Id) const {
  const int type = int(FVolumeType);
  if (type < 0 || type >= kVolumeTypeCount) {
    ShowMessage("Invalid Volume Type Selected.");
    return false;
  }
  Id = VolumeDeviceIds[std::size_t(type)];
  return true;
}

void TVolumeControl::ReadVolume() {
  DWORD id = 0;
  if (!DeviceId(id)) return;
  try {
    DWORD word = 0;
    if (!volume_devices::GetVolume(KindOf(FVolumeType), id, word)) return;  // keep ours
    // A left channel of 0x6100 has the high byte 97 and gives 158; the mask drops the right
    // channel.
    const BYTE v = BYTE(255 - ((word >> 8) & 0xFF));
    if (v == FCurrentvolume) return;
    // Stored before the event, so the handler sees the new value and the next poll at the same
    // volume stays silent. The bars are left to the caller.
    FCurrentvolume = v;
    if (OnVolumeChange) OnVolumeChange(this);
  } catch (...) {
    // A failed read, or a handler raising here, changes nothing more.
  }
}

void TVolumeControl::WriteVolume() {
  DWORD id = 0;
  if (!DeviceId(id)) return;
  const DWORD level = DWORD(255 - FCurrentvolume);
  // For a Currentvolume of 158 the level is 97 (0x61) and the word 0x61006100.
  const DWORD word = (level << 8) | (level << 24);
  // The result is not examined; if the device ends up at another volume, the next successful poll
  // takes that value over.
  volume_devices::SetVolume(KindOf(FVolumeType), id, word);
  UpdateTrackBar();
  UpdateProgressBar();
}

void TVolumeControl::ApplyVolume() {
  // WriteVolume updates the bars itself, but not when DeviceId refuses the type; the calls below
  // cover that case too.
  WriteVolume();
  UpdateTrackBar();
  UpdateProgressBar();
}

// Needs a bound track bar, which the callers check. The range is imposed again before a position
// is set or read, so positions match the BYTE.
void TVolumeControl::ForceTrackBarSettings() {
  FTrackBar->SetMin(0);
  FTrackBar->SetMax(255);
  FTrackBar->SetOrientation(trVertical);
  FTrackBar->SetPageSize(17);
  FTrackBar->SetTickMarks(tmBoth);
  FTrackBar->SetTickStyle(tsNone);
}

void TVolumeControl::UpdateTrackBar() {
  if (!FTrackBar) return;
  ForceTrackBarSettings();
  // Should this raise OnChange, TrackBarChange finds the position equal to FCurrentvolume and
  // returns, which ends the loop.
  FTrackBar->SetPosition(FCurrentvolume);
}

void TVolumeControl::UpdateProgressBar() {
  if (!FProgressBar) return;
  FProgressBar->SetMin(0);
  FProgressBar->SetMax(255);
  // Inverted, because the bar shows loudness: an attenuation of 158 appears as 97.
  FProgressBar->SetPosition(255 - FCurrentvolume);
}

void TVolumeControl::SetVolumeType(TVolumeType Value) {
  if (Value == FVolumeType) return;
  FVolumeType = Value;
  // Only the value is read here; the bars follow at the next timer tick.
  ReadVolume();
}

void TVolumeControl::SetCurrentvolume(BYTE Value) {
  if (Value == FCurrentvolume) return;
  FCurrentvolume = Value;
  WriteVolume();
  UpdateTrackBar();
  UpdateProgressBar();
}

void TVolumeControl::SetUpdateTimerInterval(WORD Value) {
  if (Value == FUpdateTimerInterval) return;
  FTimer->SetEnabled(false);
  FUpdateTimerInterval = Value;
  FTimer->SetInterval(Value);
  FTimer->SetEnabled(true);
}

void TVolumeControl::SetTrackBar(TTrackBar* Value) {
  if (!Value || Value == FTrackBar) return;  // none never unbinds
  // Otherwise the former bar would go on changing the volume.
  if (FTrackBar) FTrackBar->OnChange = nullptr;
  FTrackBar = Value;
  FTrackBar->SetMin(0);
  FTrackBar->SetMax(255);
  FTrackBar->SetOrientation(trVertical);
  FTrackBar->SetTickMarks(tmBoth);
  FTrackBar->SetTickStyle(tsNone);
  FTrackBar->SetPageSize(17);
  // Attached after the range is set, so that adjusting the bar cannot be taken for a slider move.
  FTrackBar->OnChange = [this](TObject* Sender) { TrackBarChange(Sender); };
  UpdateTrackBar();
}

void TVolumeControl::SetProgressBar(TProgressBar* Value) {
  if (!Value || Value == FProgressBar) return;
  FProgressBar = Value;
  UpdateProgressBar();
}

void TVolumeControl::TrackBarChange(TObject*) {
  if (!FTrackBar) return;
  ForceTrackBarSettings();
  // Read after the range is forced to 0..255, so the cast to BYTE below loses nothing.
  const int p = FTrackBar->Position();
  if (p == FCurrentvolume) return;
  FCurrentvolume = BYTE(p);
  WriteVolume();
  // With a valid type WriteVolume has already moved both bars, so they are in step even when the
  // handler raises.
  if (OnVolumeChange) OnVolumeChange(this);  // not caught: the loop shows it
  UpdateTrackBar();
  UpdateProgressBar();
}

// The bars are set even if the read failed or found no change, which also restores a bar that was
// moved by other code.
void TVolumeControl::TimerTick(TObject*) {
  ReadVolume();
  UpdateTrackBar();
  UpdateProgressBar();
}

// Forgets a bar that is being removed, so that the next tick or the destructor does not touch it.
void TVolumeControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FTrackBar)
    FTrackBar = nullptr;
  else if (AComponent == FProgressBar)
    FProgressBar = nullptr;
}

}  // namespace quba
