// TDCAVIPlay: construction and destruction, the stored form's properties and their
// setters, Loaded, and opening and closing the file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aviplay/aviplay.h"
#include "aviplay/aviplay_audio.h"
#include "aviplay/avifile/avifile.h"
#include "framework/winuser.h"

namespace quba {

// Sets up and tears down the player, ties its window messages to their handlers, and turns
// property changes into opening, sizing, playing or repainting. While a stored form is being read,
// the setters for the file name and Active just store the value; Loaded then opens the file and
// starts playback. Opening fills the stream handles, frame size and frame range that the clock,
// sound and painting rely on, and closing stops playback before releasing them. FOpened marks
// whether that state is valid, and FActive whether a playback runs.
void TDCAVIPlay::RegisterProperties(TClassBuilder<TDCAVIPlay>& b) {
  // The stored order. Align, Color, ParentColor, ParentShowHint, ShowHint and Visible
  // are the inherited properties of the control classes.
  b.Boolean("Active", &TDCAVIPlay::SetActive);
  b.Boolean("AutoSize", &TDCAVIPlay::SetAutoSize);
  b.Boolean("Center", &TDCAVIPlay::SetCenter);
  b.String("FileName", &TDCAVIPlay::SetFileName);
  b.Boolean("PlaySound", &TDCAVIPlay::SetPlaySound);
  b.Integer("Repetitions", &TDCAVIPlay::SetRepetitions);
  b.Integer("StartFrame", &TDCAVIPlay::SetStartFrame);
  b.Integer("StopFrame", &TDCAVIPlay::SetStopFrame);
  b.Boolean("Stretch", &TDCAVIPlay::SetStretch);
  b.Boolean("Transparent", &TDCAVIPlay::SetTransparent);
  b.Event("OnOpen", &TDCAVIPlay::OnOpen);
  b.Event("OnClose", &TDCAVIPlay::OnClose);
  b.Event("OnStart", &TDCAVIPlay::OnStart);
  b.Event("OnStop", &TDCAVIPlay::OnStop);
}

namespace {
// Stored forms create the player by its class name.
const bool registered = (RegisterClass<TDCAVIPlay>(), true);
}  // namespace

// FAudio must exist before the MM_WOM_DONE handler can run, because that handler uses it without a
// test. AVIFileInit is paired with AVIFileExit in the destructor.
TDCAVIPlay::TDCAVIPlay(TComponent* AOwner) : TCustomControl(AOwner) {
  (void)registered;
  FWidth = 100;
  FHeight = 50;
  AVIFileInit();
  FAudio = std::make_unique<TAudioPlay>();
  RegisterControl();
  FDrawDib = DrawDibOpen();

  SetMessageHandler(WM_AVIFRAME, [this](TMessage&) { DrawFrame(); });
  SetMessageHandler(WM_AVIWRAP, [this](TMessage& m) { WMAviWrap(m); });
  SetMessageHandler(WM_AVIEND, [this](TMessage& m) { WMAviEnd(m); });
  SetMessageHandler(MM_WOM_DONE, [this](TMessage& m) {
    FAudio->BufferDone(reinterpret_cast<WAVEHDR*>(m.LParam));
  });
  SetMessageHandler(WM_DISPLAYCHANGE, [this](TMessage& m) { WMDisplayChange(m); });
  SetMessageHandler(WM_PAINT, [this](TMessage& m) { WMPaint(m); });
  SetMessageHandler(WM_ERASEBKGND, [this](TMessage& m) { WMEraseBkgnd(m); });
  // The saved background shows what lay beneath the old position, so it is marked stale before the
  // frame is drawn at the new one.
  FInheritedMove = SetMessageHandler(WM_MOVE, [this](TMessage& m) {
    CallHandler(FInheritedMove, m);
    FNeedBackground = true;
    DrawFrame();
  });
  FInheritedSize = SetMessageHandler(WM_SIZE, [this](TMessage& m) {
    // While FBusy is set, ClockTick posts no WM_AVIFRAME, so no paint requests pile up while the
    // background is gone. Wraps and the end are still posted.
    FBusy = true;
    FreeBackground();
    CallHandler(FInheritedSize, m);
    FNeedBackground = true;
    FBusy = false;
    // With AutoSize on and a file open, this puts the frame's size back whatever size was just
    // set. During playback the draw below is left to the next tick.
    SizeToFrame();
    if (!FActive) DrawFrame();
  });
}

// The order matters: Stop ends with a DrawFrame, so it runs while the drawing context, background
// and streams still exist. The overlap hook lets go of the player before those are released.
TDCAVIPlay::~TDCAVIPlay() {
  FDestroying = true;  // an OnStop handler may call Play (the saver's does): it starts nothing
  Stop();
  UnregisterControl();
  DrawDibClose(FDrawDib);
  FDrawDib = nullptr;
  FreeBackground();
  CloseAVI();
  KillClock();  // whatever a handler started, no tick outlives the control
  FAudio.reset();
  AVIFileExit();
}

void TDCAVIPlay::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Windows paints a window with this style after the siblings beneath it. OpenAVI removes the
  // style once a file is open.
  Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TDCAVIPlay::Loaded() {
  TCustomControl::Loaded();
  if (!FFileName.empty()) {
    // Opening sets the range to the whole clip; the stored (or default) frame numbers are
    // put back exactly as they were.
    FUpdateParent = false;
    // OpenAVI overwrites both numbers, so they are saved here. For a stored range of 5 to 20 in a
    // 100-frame clip starting at 0, opening sets 0 to 99, then 5 and 20 return without passing
    // through ClampFrame.
    const std::int32_t start = StartFrame(), stop = StopFrame();
    OpenAVI();
    FStartFrame = start;
    FStopFrame = stop;
    FUpdateParent = true;
  }
  if (FActive) {
    // If this stayed true, the Stop at the beginning of Play would fire OnStop for a playback that
    // never ran.
    FActive = false;  // no playback runs yet; Play sets it again when it starts
    if (FOpened) Play(WORD(StartFrame()), WORD(StopFrame()), FRepetitions);
  }
}

// ---- Opening and closing --------------------------------------------------------------

namespace {

// What a failed AVIFileOpen result means for the user.
std::string OpenResultText(HRESULT result, int error_number) {
  switch (result) {
    case AVIERR_FILEOPEN:
      return error_number ? std::string("cannot be opened: ") + std::strerror(error_number) : "cannot be opened";
    case AVIERR_BADFORMAT:
      return "not an AVI file the library can read (no RIFF 'AVI ' header, or its headers are cut or damaged)";
    case AVIERR_MEMORY:
      return "not enough memory to read it";
    case AVIERR_FILEREAD:
      return "read error";
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "refused by the AVI library (0x%08X)", unsigned(result));
      return text;
    }
  }
}

// Why a video stream has no frame source: its frames need more memory than a frame may
// take, its stored format names a compression no decoder here takes (its four characters
// when they are printable, else a number), or the format cannot be read at all.
std::string FrameSourceProblem(PAVISTREAM video) {
  constexpr const char* kUnreadable = "the video format cannot be read (the file is cut short or damaged)";
  LONG size = 0;
  // The first call passes no buffer and just asks for the size. A format shorter than
  // BITMAPINFOHEADER is rejected here, since the memcpy below reads a whole header.
  if (AVIStreamReadFormat(video, 0, nullptr, &size) != AVIERR_OK || size < LONG(sizeof(BITMAPINFOHEADER)))
    return kUnreadable;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (AVIStreamReadFormat(video, 0, bytes.data(), &size) != AVIERR_OK) return kUnreadable;
  BITMAPINFOHEADER format;
  std::memcpy(&format, bytes.data(), sizeof format);
  const std::int64_t w = format.biWidth;
  // A negative height marks a top-down image. It is widened to 64 bits before the sign changes,
  // because the lowest 32-bit value has no positive counterpart.
  const std::int64_t h = format.biHeight < 0 ? -std::int64_t(format.biHeight) : format.biHeight;
  if (w > 0 && h > 0 && std::uint64_t(w) * std::uint64_t(h) * 4 > kAviMaxFrameBytes) {
    // Four bytes per pixel, rounded up to whole megabytes: 20000 x 10000 pixels take 800,000,000
    // bytes, about 762.9 MB, and are reported as 763.
    const std::uint64_t need = (std::uint64_t(w) * std::uint64_t(h) * 4 + (1u << 20) - 1) >> 20;
    return "its frames of " + std::to_string(w) + " x " + std::to_string(h) + " pixels need " +
           std::to_string(need) + " MB each, more than the " +
           std::to_string(kAviMaxFrameBytes >> 20) + " MB a frame may take";
  }
  const DWORD c = format.biCompression;
  if (c == BI_RGB) return "no decoder for uncompressed video of " + std::to_string(format.biBitCount) + " bits";
  std::string name;
  // The characters are stored lowest byte first, so 0x315A5958 reads as 'XYZ1'. A single
  // unprintable byte discards the name and reports the whole value as a number.
  for (int i = 0; i < 4; ++i) {
    const char ch = char((c >> (8 * i)) & 0xFF);
    if (!std::isprint(static_cast<unsigned char>(ch))) {
      char number[48];
      std::snprintf(number, sizeof number, "no decoder for video format 0x%08X", unsigned(c));
      return number;
    }
    name += ch;
  }
  return "no decoder for video format '" + name + "'";
}

}  // namespace

// The handles stay in locals until the file, video stream and frame source have all been obtained;
// a failure releases what was acquired and leaves the members alone. Any earlier file must already
// be closed, because the members are overwritten without being released.
void TDCAVIPlay::OpenAVI() {
  FOpenError.clear();
  if (FFileName.empty()) return;
  PAVIFILE file = nullptr;
  // Cleared so that an error number left by some earlier call is not reported as the reason this
  // open failed.
  errno = 0;
  if (const HRESULT result = AVIFileOpen(&file, FFileName.c_str(), OF_READ, nullptr); result != AVIERR_OK) {
    FOpenError = OpenResultText(result, errno);
    return;
  }
  PAVISTREAM video = nullptr;
  if (AVIFileGetStream(file, &video, streamtypeVIDEO, 0) != AVIERR_OK || !video) {
    FOpenError = "no video stream";
    AVIFileRelease(file);
    return;
  }
  PGETFRAME source = AVIStreamGetFrameOpen(video, nullptr);
  if (!source) {
    FOpenError = FrameSourceProblem(video);
    AVIStreamRelease(video);
    AVIFileRelease(file);
    return;
  }
  FAviFile = file;
  FVideoStream = video;
  FFrameSource = source;
  FLossyFrames = AVIStreamGetFrameLossy(source) != 0;
  FAudioStream = nullptr;
  AVIFileGetStream(file, &FAudioStream, streamtypeAUDIO, 0);  // nil: the clip plays silently

  AVISTREAMINFOA info{};
  AVIStreamInfo(FVideoStream, &info, sizeof info);
  FFrameCount = std::int32_t(info.dwLength);
  FFrameWidth = info.rcFrame.right - info.rcFrame.left;
  FFrameHeight = info.rcFrame.bottom - info.rcFrame.top;
  FStartFrame = std::int32_t(info.dwStart);
  FStopFrame = FFrameCount - 1;
  FCurrentFrame = std::int32_t(info.dwStart);
  // Set before SizeToFrame, which does nothing while no file is open.
  FOpened = true;

  // The window was created see-through; with a file open it paints every pixel itself.
  const LONG exStyle = GetWindowLongA(Handle(), GWL_EXSTYLE);
  SetWindowLongA(Handle(), GWL_EXSTYLE, exStyle & ~WS_EX_TRANSPARENT);

  SizeToFrame();
  FNeedBackground = true;
  DrawFrame();
  if (Parent()) Parent()->Invalidate();
  // Comes last, so an OnOpen handler finds the streams, range and size in place and can start a
  // playback.
  DoOpen();
}

void TDCAVIPlay::CloseAVI() {
  if (!FOpened) return;
  // Playback must end first: Stop draws the current frame again and closes the sound, and both
  // need the streams released below.
  if (FActive) Stop();
  if (FFrameSource) AVIStreamGetFrameClose(FFrameSource);
  if (FAudioStream) AVIStreamRelease(FAudioStream);
  if (FVideoStream) AVIStreamRelease(FVideoStream);
  if (FAviFile) AVIFileRelease(FAviFile);
  FFrameSource = nullptr;
  FLossyFrames = false;
  FSnapped = {};
  FAudioStream = nullptr;
  FVideoStream = nullptr;
  FAviFile = nullptr;
  FOpened = false;
  FFrameCount = 0;
  DoClose();
}

// Redraw is switched off in the parent while the bounds change and switched on again afterwards.
// Both early returns after the move cover exactly the cases where it was never switched off.
void TDCAVIPlay::SizeToFrame() {
  if (!FAutoSize || !FOpened) return;
  AVISTREAMINFOA info{};
  AVIStreamInfo(FVideoStream, &info, sizeof info);
  const TRect frame = Rect(info.rcFrame.left, info.rcFrame.top, info.rcFrame.right,
                           info.rcFrame.bottom);
  TWinControl* parent = Parent();
  if (FUpdateParent && parent) parent->Perform(WM_SETREDRAW, 0, 0);
  TRect oldRect = BoundsRect();
  SetBounds(Left(), Top(), frame.right - frame.left, frame.bottom - frame.top);
  if (!FUpdateParent) return;
  if (!parent) return;
  parent->Perform(WM_SETREDRAW, 1, 0);
  const TRect newRect = BoundsRect();
  // Shrinking from 100 x 50 to 80 x 50 leaves the strip from x 80 to 100. SubtractRect cuts only
  // when the new rectangle spans the old one fully in one direction, so shrinking both ways keeps
  // the whole old rectangle and repaints more than the strip.
  SubtractRect(&oldRect, &oldRect, &newRect);  // the strip the control no longer covers
  InvalidateRect(parent->Handle(), &oldRect, 1);  // erase too
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* sibling = dynamic_cast<TWinControl*>(parent->Controls(i));
    // Controls without a window of their own fail the cast and are skipped; the parent's
    // invalidation covers them.
    if (!sibling || sibling == this) continue;
    TRect overlap;
    const TRect bounds = sibling->BoundsRect();
    if (IntersectRect(&overlap, &bounds, &oldRect)) sibling->Invalidate();
  }
}

// With 100 frames, 150 becomes 99 and -3 becomes 0. With no file open the count is unknown, so the
// value passes unchanged.
std::int32_t TDCAVIPlay::ClampFrame(std::int32_t Value) const {
  if (!FOpened) return Value;
  if (Value > FFrameCount - 1) return FFrameCount - 1;
  if (Value < 0) return 0;
  return Value;
}

// ---- Events ---------------------------------------------------------------------------

void TDCAVIPlay::DoOpen() {
  if (OnOpen) OnOpen(this);
}
void TDCAVIPlay::DoClose() {
  if (OnClose) OnClose(this);
}
// Play calls this before it sets FActive and starts the timer, so an OnStart handler still sees
// Active as false.
void TDCAVIPlay::DoStart() {
  if (OnStart) OnStart(this);
}
// Stop has already cleared FActive by now, so a handler that calls Stop again returns early
// instead of firing OnStop in a loop.
void TDCAVIPlay::DoStop() {
  if (OnStop) OnStop(this);
}

// ---- Setters --------------------------------------------------------------------------

void TDCAVIPlay::SetActive(bool Value) {
  if (Value == FActive) return;
  // Active comes first in the stored order, so the file name and range may not have been read yet.
  if (ComponentState().Contains(csReading)) {
    FActive = Value;  // Loaded starts the playback
    return;
  }
  // Play and Stop keep Active themselves.
  if (Value) {
    // With no file open, Play returns early and Active stays false.
    Play(WORD(StartFrame()), WORD(StopFrame()), FRepetitions);
  } else {
    Stop();
    if (ComponentState().Contains(csDesigning)) {
      FCurrentFrame = 0;
      DrawFrame();
    }
  }
}

void TDCAVIPlay::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  SizeToFrame();
}

void TDCAVIPlay::SetCenter(bool Value) {
  if (Value == FCenter) return;
  FCenter = Value;
  if (!FTransparent) Invalidate();
  DrawFrame();
}

void TDCAVIPlay::SetFileName(const std::string& Value) {
  if (Value == FFileName) return;  // letter case counts
  FFileName = Value;
  if (ComponentState().Contains(csReading)) return;  // Loaded opens it
  // Remembered here because CloseAVI stops the playback and so clears FActive.
  const bool wasActive = FActive;
  CloseAVI();
  OpenAVI();
  Invalidate();
  DrawFrame();
  // No new frame will cover the old one, so the parent is repainted at once through UpdateWindow.
  if (FFileName.empty()) {
    FNeedBackground = true;
    if (TWinControl* parent = Parent()) {
      parent->Invalidate();
      UpdateWindow(parent->Handle());
    }
  }
  // If the new file did not open, Play starts nothing and the control stays inactive. Otherwise
  // the range is the one OpenAVI set, the new clip's own.
  if (wasActive) SetActive(true);
}

void TDCAVIPlay::SetRepetitions(std::int32_t Value) {
  if (Value == FRepetitions) return;
  // A running playback keeps its own count in FRepeatsLeft; the new value applies from the next
  // Play.
  FRepetitions = Value;
  if (ComponentState().Contains(csDesigning)) {
    Stop();
    FCurrentFrame = 0;
    DrawFrame();
  }
}

void TDCAVIPlay::SetStartFrame(std::int32_t Value) {
  if (Value == StartFrame()) return;
  FStartFrame = ClampFrame(Value);
}

void TDCAVIPlay::SetStopFrame(std::int32_t Value) {
  if (Value == StopFrame()) return;
  // Ticks read this live. If playback is at frame 40 and the stop moves to 30, the next tick ends
  // the pass, wrapping to the start frame or finishing if it was the last.
  FStopFrame = ClampFrame(Value);
}

void TDCAVIPlay::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  Invalidate();
  DrawFrame();
}

void TDCAVIPlay::SetStretch(bool Value) {
  if (Value == FStretch) return;
  FStretch = Value;
  if (ComponentState().Contains(csReading)) return;
  if (!Value) Invalidate();
  if (!FActive) DrawFrame();
}

void TDCAVIPlay::SetPlaySound(bool Value) {
  if (Value == FPlaySound) return;
  FPlaySound = Value;
  if (!FActive) return;
  // Sound switched on during playback joins at the current frame, to match the picture. Switching
  // it off leaves the clock running, and later wraps stay silent because StartSound tests
  // FPlaySound.
  if (Value)
    StartSound(FCurrentFrame, StopFrame());
  else
    FAudio->Close();
}

}  // namespace quba
