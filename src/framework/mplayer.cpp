/*
 * Drives one MCI device at a time and draws a bar of buttons for it. Open creates the device and
 * the other commands go through it, recording their result in FError, until Close or the
 * destructor releases it. Wait, notify and start position are one-shot settings: a setter raises a
 * flag beside the value, Play uses it, and Open, Close, Play and Stop clear the flags, so they
 * must be set after Open and just before Play. The end of a play arrives as MM_MCINOTIFY at a
 * hidden window, which turns it into NotifyValue and then calls OnNotify.
 */
#include "framework/mplayer.h"

#include <chrono>
#include <thread>

#include "framework/graphics.h"
#include "framework/messages.h"
#include "system/mm/mmmessages.h"
#include "system/mci/mci.h"

namespace quba {
namespace {

const TEnumNames<TMPDeviceTypes> kDeviceTypeNames = {
    {"dtAutoSelect", dtAutoSelect}, {"dtAVIVideo", dtAVIVideo}, {"dtCDAudio", dtCDAudio},
    {"dtDAT", dtDAT}, {"dtDigitalVideo", dtDigitalVideo}, {"dtMMMovie", dtMMMovie},
    {"dtOther", dtOther}, {"dtOverlay", dtOverlay}, {"dtScanner", dtScanner},
    {"dtSequencer", dtSequencer}, {"dtVCR", dtVCR}, {"dtVideodisc", dtVideodisc},
    {"dtWaveAudio", dtWaveAudio}};

const TEnumNames<TMPTimeFormats> kTimeFormatNames = {
    {"tfMilliseconds", tfMilliseconds}, {"tfHMS", tfHMS}, {"tfMSF", tfMSF}, {"tfFrames", tfFrames},
    {"tfSMPTE24", tfSMPTE24}, {"tfSMPTE25", tfSMPTE25}, {"tfSMPTE30", tfSMPTE30},
    {"tfSMPTE30Drop", tfSMPTE30Drop}, {"tfBytes", tfBytes}, {"tfSamples", tfSamples}, {"tfTMSF", tfTMSF}};

// Stored forms create the player by its class name.
const bool registered = (RegisterClass<TMediaPlayer>(), true);

constexpr int kButtons = 9;

}  // namespace

void TMediaPlayer::RegisterProperties(TClassBuilder<TMediaPlayer>& b) {
  b.String("FileName", &TMediaPlayer::SetFileName);
  b.Enum("DeviceType", &TMediaPlayer::SetDeviceType, kDeviceTypeNames);
  b.Boolean("AutoRewind", &TMediaPlayer::SetAutoRewind);
  b.Enum("TimeFormat", &TMediaPlayer::SetTimeFormat, kTimeFormatNames);
  b.Event("OnNotify", &TMediaPlayer::OnNotify);
}

TMediaPlayer::TMediaPlayer(TComponent* AOwner) : TCustomControl(AOwner) {
  (void)registered;
  FWidth = 253;
  FHeight = 30;
  // The notifications come to a window of the player's own, which exists with or
  // without a shown control.
  FNotifyWindow = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == MM_MCINOTIFY) MMNotify(m.WParam);
  });
}

TMediaPlayer::~TMediaPlayer() {
  // The device goes first: releasing it may still report an aborted play to the notify window, so
  // that window has to exist until then.
  FDevice.reset();
  DeallocateHWnd(FNotifyWindow);
}

void TMediaPlayer::CheckIfOpen() const {
  if (!FDevice) throw EMCIDeviceError("No MCI device open");
}

void TMediaPlayer::Open() {
  if (FDevice) Close();
  FUseWait = FUseNotify = FUseFrom = false;
  mci::DeviceKind kind = mci::DeviceKind::AutoSelect;
  bool known = true;
  switch (FDeviceType) {
    case dtAutoSelect: kind = mci::DeviceKind::AutoSelect; break;
    case dtCDAudio: kind = mci::DeviceKind::CDAudio; break;
    case dtSequencer: kind = mci::DeviceKind::Sequencer; break;
    case dtWaveAudio: kind = mci::DeviceKind::WaveAudio; break;
    default: known = false; break;  // no such device on this system
  }
  // Preset for the device types refused above, which never reach mci::open and so raise the same
  // exception as a failed open.
  MCIERROR err = MCIERR_INVALID_DEVICE_NAME;
  if (known) FDevice = mci::open(kind, FFileName, err);
  FError = FDevice ? 0 : err;
  if (!FDevice) throw EMCIDeviceError(mciGetErrorString(FError));
  if (FDeviceType == dtCDAudio) {
    FDevice->set_time_format(MCI_FORMAT_TMSF);
    FTimeFormat = tfTMSF;
  } else {
    FTimeFormat = FDevice->time_format() == MCI_FORMAT_MSF ? tfMSF : tfMilliseconds;
  }
}

void TMediaPlayer::Close() {
  FUseWait = FUseNotify = FUseFrom = false;
  FError = 0;
  FDevice.reset();  // a play waiting to notify reports nvAborted
}

void TMediaPlayer::Play() {
  CheckIfOpen();
  // An explicit start position wins over the automatic rewind.
  if (FAutoRewind && !FUseFrom && FDevice->at_end()) FDevice->seek_to_start();
  // Unless set for this command, notification is on and waiting is off, whatever earlier calls
  // left in FNotify and FWait.
  const bool notify = FUseNotify ? FNotify : true;
  const bool wait = FUseWait && FWait;
  std::optional<DWORD> from;
  if (FUseFrom) from = DWORD(FFrom);
  FUseWait = FUseNotify = FUseFrom = false;
  FError = FDevice->play(from, notify ? FNotifyWindow : 0);
  // Waiting: returns when the play has ended (the media's length bounds the wait).
  while (wait && !FError && FDevice->mode() == MCI_MODE_PLAY) {
    // The sleep holds up the calling thread, so when that is the GUI thread, a posted notification
    // is dispatched only after Play has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TMediaPlayer::Stop() {
  CheckIfOpen();
  FUseWait = FUseNotify = FUseFrom = false;
  FError = FDevice->stop();
}

void TMediaPlayer::SetWait(bool v) {
  FWait = v;
  FUseWait = true;
}

void TMediaPlayer::SetNotify(bool v) {
  FNotify = v;
  FUseNotify = true;
}

void TMediaPlayer::SetTimeFormat(TMPTimeFormats v) {
  // During loading the value is only remembered, since CheckIfOpen would raise with no device
  // open.
  if (ComponentState().Contains(csLoading)) {
    FTimeFormat = v;
    return;
  }
  CheckIfOpen();
  // TMPTimeFormats lists the formats in the order of the MCI_FORMAT numbers, so the cast needs no
  // table: tfMSF is 2, as is MCI_FORMAT_MSF. Reordering the enum would break this.
  FError = FDevice->set_time_format(DWORD(v));
  if (!FError) FTimeFormat = v;
}

int32_t TMediaPlayer::Position() {
  CheckIfOpen();
  DWORD v = 0;
  FError = FDevice->position(v);
  return int32_t(v);
}

void TMediaPlayer::SetPosition(int32_t v) {
  CheckIfOpen();
  FError = FDevice->seek(DWORD(v));
}

int32_t TMediaPlayer::StartPos() {
  CheckIfOpen();
  // A pending start position is returned as set, without asking the device or touching FError.
  if (FUseFrom) return FFrom;
  DWORD v = 0;
  FError = FDevice->start_position(v);
  return int32_t(v);
}

void TMediaPlayer::SetStartPos(int32_t v) {
  FFrom = v;
  FUseFrom = true;
}

int32_t TMediaPlayer::Length() {
  CheckIfOpen();
  DWORD v = 0;
  FError = FDevice->length(v);
  return int32_t(v);
}

int32_t TMediaPlayer::Tracks() {
  CheckIfOpen();
  DWORD v = 0;
  FError = FDevice->number_of_tracks(v);
  return int32_t(v);
}

TMPModes TMediaPlayer::Mode() {
  if (!FDevice) return mpNotReady;
  // MCI modes run upwards from MCI_MODE_NOT_READY (524) in the order of TMPModes: MCI_MODE_PLAY is
  // 526, and 526 - 524 = 2 is mpPlaying.
  return TMPModes(FDevice->mode() - MCI_MODE_NOT_READY);
}

std::string TMediaPlayer::ErrorMessage() const { return mciGetErrorString(FError); }

uint32_t TMediaPlayer::DeviceID() const { return FDevice ? FDevice->id() : 0; }

void TMediaPlayer::MMNotify(uintptr_t wparam) {
  // The value is stored before OnNotify is called, so the handler can read it; a code not listed
  // counts as a failure.
  switch (wparam) {
    case MCI_NOTIFY_SUCCESSFUL: FNotifyValue = nvSuccessful; break;
    case MCI_NOTIFY_SUPERSEDED: FNotifyValue = nvSuperseded; break;
    case MCI_NOTIFY_ABORTED: FNotifyValue = nvAborted; break;
    default: FNotifyValue = nvFailure; break;
  }
  DoNotify();
}

void TMediaPlayer::DoNotify() {
  if (OnNotify) OnNotify(this);
}

void TMediaPlayer::Paint() {
  TCanvas& c = Canvas();
  // Integer division: the initial width of 253 gives buttons 28 wide, covering 252 pixels, and the
  // rest at the right edge is not drawn.
  const int w = Width() / kButtons;
  const int h = Height();
  for (int i = 0; i < kButtons; ++i) {
    const int x = i * w;
    c.Brush().SetColor(clBtnFace);
    c.FillRect(Rect(x, 0, x + w, h));
    c.Pen().SetColor(clBtnHighlight);
    c.MoveTo(x, h - 1);
    c.LineTo(x, 0);
    c.LineTo(x + w - 1, 0);
    c.Pen().SetColor(clBtnShadow);
    c.LineTo(x + w - 1, h - 1);
    c.LineTo(x, h - 1);
    // A small glyph per button: play, pause, stop, next, previous, step, back, record,
    // eject, drawn with lines in the button's middle.
    const int cx = x + w / 2, cy = h / 2, r = std::max(2, std::min(w, h) / 5);
    c.Pen().SetColor(i == 0 && Mode() == mpPlaying ? clGreen : clBlack);
    switch (i) {
      case 0:  // play: a right-pointing triangle
      case 3:  // next
      case 5:  // step
        // Vertical lines that shrink by a pixel at each end: a 28 by 30 button has r = 5 and, for
        // the first one, cx = 14 and cy = 15, so x runs from 12 to 17 while the half-height falls
        // from 5 to 0.
        for (int d = 0; d <= r; ++d) {
          c.MoveTo(cx - r / 2 + d, cy - (r - d));
          c.LineTo(cx - r / 2 + d, cy + (r - d) + 1);
        }
        if (i != 0) {
          c.MoveTo(cx + r / 2 + 2, cy - r);
          c.LineTo(cx + r / 2 + 2, cy + r + 1);
        }
        break;
      case 4:  // previous
      case 6:  // back
        // The triangle above mirrored: the tall line is at the right, the tip and the bar at the
        // left.
        for (int d = 0; d <= r; ++d) {
          c.MoveTo(cx + r / 2 - d, cy - (r - d));
          c.LineTo(cx + r / 2 - d, cy + (r - d) + 1);
        }
        c.MoveTo(cx - r / 2 - 2, cy - r);
        c.LineTo(cx - r / 2 - 2, cy + r + 1);
        break;
      case 1:  // pause: two bars
        for (int bar : {cx - r / 2 - 1, cx + r / 2}) {
          c.MoveTo(bar, cy - r);
          c.LineTo(bar, cy + r + 1);
          c.MoveTo(bar + 1, cy - r);
          c.LineTo(bar + 1, cy + r + 1);
        }
        break;
      case 2:  // stop: a square
        c.Brush().SetColor(clBlack);
        c.FillRect(Rect(cx - r, cy - r, cx + r, cy + r));
        break;
      case 7:  // record: a red square
        c.Brush().SetColor(clRed);
        c.FillRect(Rect(cx - r, cy - r, cx + r, cy + r));
        break;
      case 8:  // eject: a triangle over a bar
        for (int d = 0; d <= r; ++d) {
          c.MoveTo(cx - (r - d), cy - r / 2 + d - r / 2);
          c.LineTo(cx + (r - d) + 1, cy - r / 2 + d - r / 2);
        }
        c.MoveTo(cx - r, cy + r);
        c.LineTo(cx + r + 1, cy + r);
        break;
    }
  }
}

}  // namespace quba
