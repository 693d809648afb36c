// Unit AviPlay: TDCAVIPlay, a windowed control that plays the frames of an AVI file's first
// video stream at the stream's own rate, by default transparently: each frame is composed
// over a copy of what the parent painted beneath the control, leaving out every pixel of
// the colour found in the frame's bottom-left corner, so a figure filmed on a plain
// backdrop moves over the parent's picture as if cut out.
//
// How a playback runs:
//   Play(From, To, Count)   GUI thread: stops what runs, sets the range and the passes,
//                           works out the frame period from the stream's scale and rate,
//                           fires OnStart, starts the sound track and one periodic
//                           multimedia timer.
//   ClockTick               timer thread, once a period: advances FCurrentFrame (wrapping
//                           to StartFrame at the end of a pass, or ending after the last
//                           pass) and posts messages to the control's window. It touches
//                           nothing but the clock's counters, which are atomics.
//   WM_AVIFRAME             GUI thread: DrawFrame paints the frame at FCurrentFrame.
//   WM_AVIWRAP / WM_AVIEND  GUI thread: the sound restart of a new pass, and the rest of
//                           Stop after the last pass (OnStop). Both carry the generation
//                           of the playback whose tick posted them in wParam; one that
//                           arrives after that playback was stopped or replaced is ignored.
//   Stop                    GUI thread: kills the timer (waiting for a running tick), closes
//                           the sound, fires OnStop and repaints the current frame.
//
// Painting (GUI thread): DrawFrame captures the background when it is stale (the parent
// paints itself into a memory bitmap through PaintTo), scales the frame, builds a mask
// from its key colour and copies only the figure over the background. A window-procedure
// hook shared by every player marks the background stale when a window of the same form
// that overlaps the player repaints, erases or changes size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "aviplay/aviplay_clock.h"
#include "framework/controls.h"
#include "system/base/wintypes.h"

namespace quba {

struct AviFileHandle;
struct AviStreamHandle;
struct AviGetFrameHandle;
struct WAVEHDR;
class TAudioPlay;

// The player's window messages. WM_AVIFRAME paints the current frame; the other two are
// the clock's hand-overs to the GUI thread (wParam: the playback's generation).
constexpr UINT WM_AVIFRAME = WM_USER + 1;
constexpr UINT WM_AVIWRAP = WM_USER + 2;
constexpr UINT WM_AVIEND = WM_USER + 3;

class TDCAVIPlay : public TCustomControl {
  QUBA_CLASS(TDCAVIPlay, TCustomControl)
  explicit TDCAVIPlay(TComponent* AOwner);
  ~TDCAVIPlay() override;
  void Loaded() override;

  // Plays frames FromFrame .. ToFrame, Count passes (0 or less: endless). The first pass
  // shows FromFrame + 1 first; later passes start at FromFrame.
  void Play(WORD FromFrame, WORD ToFrame, std::int32_t Count);
  void Stop();

  std::int32_t FrameCount() const { return FFrameCount; }
  bool Opened() const { return FOpened; }
  // Why the last file the control tried to open is not open (the AVI library's reason:
  // "no decoder for video format 'XYZ1'", "not an AVI file..."); empty once one opened.
  const std::string& OpenError() const { return FOpenError; }

  // ---- Published properties (stored order) ---------------------------------------------
  bool Active() const { return FActive; }
  virtual void SetActive(bool Value);
  bool AutoSize() const { return FAutoSize; }
  virtual void SetAutoSize(bool Value);
  bool Center() const { return FCenter; }
  virtual void SetCenter(bool Value);
  const std::string& FileName() const { return FFileName; }
  virtual void SetFileName(const std::string& Value);
  bool PlaySound() const { return FPlaySound; }
  virtual void SetPlaySound(bool Value);
  std::int32_t Repetitions() const { return FRepetitions; }
  virtual void SetRepetitions(std::int32_t Value);
  std::int32_t StartFrame() const { return FStartFrame.load(std::memory_order_relaxed); }
  virtual void SetStartFrame(std::int32_t Value);
  std::int32_t StopFrame() const { return FStopFrame.load(std::memory_order_relaxed); }
  virtual void SetStopFrame(std::int32_t Value);
  bool Stretch() const { return FStretch; }
  virtual void SetStretch(bool Value);
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TNotifyEvent OnStart;
  TNotifyEvent OnStop;

 protected:
  virtual void OpenAVI();
  virtual void CloseAVI();
  virtual void DoOpen();
  virtual void DoClose();
  virtual void DoStart();
  virtual void DoStop();
  void CreateParams(TCreateParams& Params) override;

  // Lifecycle and geometry (aviplay_control.cpp).
  void SizeToFrame();
  std::int32_t ClampFrame(std::int32_t Value) const;

  // The clock (aviplay_clock.cpp). CheckEndOfRange applies the end-of-range rule and the
  // step of one tick to the counters and hands a wrap or the end to the GUI thread;
  // TickTimer is the timer whose tick it runs for (0 when called outside a tick).
  TTickOutcome CheckEndOfRange(UINT TickTimer = 0);
  static void ClockTick(UINT uTimerID, UINT uMsg, std::uintptr_t dwUser, std::uintptr_t dw1,
                        std::uintptr_t dw2);
  void StartSound(std::int32_t FromFrame, std::int32_t ToFrame);
  void WMAviWrap(TMessage& Message);
  void WMAviEnd(TMessage& Message);

  // Rendering (aviplay_render.cpp).
  void DrawFrame();
  bool DrawKeyedFrame(HDC dc, const BITMAPINFOHEADER* frame);
  const BITMAPINFOHEADER* SnapToKey(const BITMAPINFOHEADER* frame);
  void CalcLayout();
  void CaptureBackground();
  void FreeBackground();
  void DrawDesignFrame();
  bool PaintSuppressed();
  void WMPaint(TMessage& Message);
  void WMEraseBkgnd(TMessage& Message);
  void WMDisplayChange(TMessage& Message);

  // The overlap hook (aviplay_hook.cpp).
  void RegisterControl();
  void UnregisterControl();
  friend bool OverlapsControl(TDCAVIPlay* Player, const CWPSTRUCT* Record);
  friend LRESULT CallWndHook(int Code, WPARAM WParam, LPARAM LParam);

  // ---- Fields --------------------------------------------------------------------------
  // Values of published properties.
  bool FActive = false;
  bool FAutoSize = true;
  bool FCenter = true;
  std::string FFileName;
  bool FOpened = false;
  std::string FOpenError;
  std::int32_t FRepetitions = 0;
  std::atomic<std::int32_t> FStartFrame{1};  // read by the clock's ticks
  std::atomic<std::int32_t> FStopFrame{0};   // read by the clock's ticks
  bool FTransparent = true;
  bool FStretch = false;
  std::int32_t FFrameCount = 0;
  std::int32_t FFrameWidth = 0, FFrameHeight = 0;
  bool FPlaySound = true;

  // The open file.
  AviFileHandle* FAviFile = nullptr;
  AviStreamHandle* FAudioStream = nullptr;
  AviStreamHandle* FVideoStream = nullptr;
  AviGetFrameHandle* FFrameSource = nullptr;
  // The frames come from a lossy codec: colours near the key are the key too.
  bool FLossyFrames = false;
  std::vector<BYTE> FSnapped;  // a lossy frame with its near-key colours made the key

  // The clock. Everything a tick reads or writes is atomic; relaxed order is enough for
  // the counters (each is one value written whole), and the messages a tick posts carry
  // what the GUI thread must act on.
  std::atomic<std::int32_t> FCurrentFrame{0};
  std::atomic<UINT> FTimerID{0};
  std::atomic<bool> FBusy{false};
  std::atomic<std::int32_t> FRepeatsLeft{0};
  DWORD FFramePeriod = 0;
  std::atomic<HWND> FClockWindow{0};        // where ticks post: the handle when Play started
  std::atomic<std::uint32_t> FGeneration{0};  // bumped by every Play and every Stop
  std::atomic<int> FTicksRunning{0};  // ticks inside ClockTick right now
  bool FDestroying = false;          // the destructor runs: Play starts nothing any more

  // Rendering.
  bool FNeedBackground = true;
  bool FUpdateParent = true;
  HDC FBackDC = nullptr;
  HBITMAP FBackBitmap = nullptr;
  HBITMAP FOldBackBitmap = nullptr;
  HDRAWDIB FDrawDib = nullptr;
  int FOffsetX = 0, FOffsetY = 0;
  int FBorder = 0;
  int FInsetX = 0, FInsetY = 0;
  int FSourceWidth = 0, FSourceHeight = 0;

  std::unique_ptr<TAudioPlay> FAudio;  // exists for the control's whole life

 private:
  void KillClock();
  TMessageHandler FInheritedMove, FInheritedSize;
};

// Copies the pixels of Source's SourceRect to Dest at DestPoint, leaving out every pixel
// that equals KeyColour.
void DrawTransparent(HDC Source, HDC Dest, const TRect& SourceRect, const TPoint& DestPoint,
                     COLORREF KeyColour);

// The overlap hook's procedure, and its test: whether the window of the sent message
// (Record) belongs to the player's form and overlaps the player on the screen.
LRESULT CallWndHook(int Code, WPARAM WParam, LPARAM LParam);
bool OverlapsControl(TDCAVIPlay* Player, const CWPSTRUCT* Record);

// Every player alive, in order of construction (the overlap hook walks it).
TList& AVIPlayList();
// True while the overlap hook is installed.
bool AVIPlayHookInstalled();

}  // namespace quba
