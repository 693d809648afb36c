// TDCAVIPlay's playback clock: Play and Stop on the GUI thread, ClockTick on the
// multimedia timer's thread, and the GUI side of the tick's hand-overs.
//
// A tick only updates the atomic counters and posts messages. It hands over three things:
//   WM_AVIFRAME            paint the frame now at FCurrentFrame (skipped while a paint runs:
//                          the next tick's frame replaces it, so a slow display drops frames
//                          instead of falling behind);
//   WM_AVIWRAP(generation) a new pass began: restart the sound track at StartFrame;
//   WM_AVIEND(generation)  the last pass ended: the tick has killed its own timer, the GUI
//                          thread runs the rest of Stop (sound closed, OnStop, repaint).
// The generation is a counter bumped by every Play and every Stop; a wrap or an end whose
// generation is no longer current belongs to a playback that was stopped or replaced in the
// meantime, and is ignored. Neither is ever dropped by the busy test.
//
// No tick outlives Stop: a live timer is killed with timeKillEvent, which waits for a tick
// that is running; a timer that killed itself at the end of its last pass returns from that
// tick a moment later, and Stop waits for FTicksRunning to reach 0 for it.
#include <thread>

#include "aviplay/aviplay.h"
#include "aviplay/aviplay_audio.h"
#include "aviplay/avifile/avifile.h"
#include "system/mmtimer/mmtimer.h"

namespace quba {

void TDCAVIPlay::Play(WORD FromFrame, WORD ToFrame, std::int32_t Count) {
  HandleNeeded();  // the ticks post to the window
  Stop();
  if (!FVideoStream || FDestroying) return;

  FCurrentFrame = FromFrame;
  FStartFrame = FromFrame;
  FStopFrame = ToFrame;
  FRepeatsLeft = Count;
  AVISTREAMINFOA info{};
  AVIStreamInfo(FVideoStream, &info, sizeof info);
  // One frame in milliseconds, to the nearest; a rate of 0 gives -1, which no timer takes.
  FFramePeriod = DWORD(MulDiv(std::int32_t(info.dwScale), 1000, std::int32_t(info.dwRate)));

  DoStart();
  FActive = true;
  if (FAudioStream) StartSound(FCurrentFrame, StopFrame());

  // An OnStop handler run by the Stop above may have started a playback of its own; this
  // call's playback replaces it, so exactly one clock runs when Play returns.
  KillClock();
  FClockWindow = Handle();
  FTimerID = timeSetEvent(FFramePeriod, 0, &TDCAVIPlay::ClockTick, DWORD_PTR(this),
                          TIME_PERIODIC);
}

void TDCAVIPlay::Stop() {
  KillClock();
  if (!FActive) return;
  FAudio->Close();
  FActive = false;
  DoStop();
  DrawFrame();
}

void TDCAVIPlay::KillClock() {
  if (const UINT id = FTimerID.exchange(0)) timeKillEvent(id);
  while (FTicksRunning.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  FGeneration.fetch_add(1);  // hand-overs still queued belong to the old playback
}

void TDCAVIPlay::ClockTick(UINT uTimerID, UINT uMsg, std::uintptr_t dwUser, std::uintptr_t dw1,
                           std::uintptr_t dw2) {
  auto* self = reinterpret_cast<TDCAVIPlay*>(dwUser);
  self->FTicksRunning.fetch_add(1, std::memory_order_acq_rel);
  if (self->CheckEndOfRange(uTimerID) != TTickOutcome::tkEnded && !self->FBusy)
    PostMessage(self->FClockWindow, WM_AVIFRAME, 0, 0);
  // The last touch of the control: after this Stop may return and the control may go.
  self->FTicksRunning.fetch_sub(1, std::memory_order_release);
}

TTickOutcome TDCAVIPlay::CheckEndOfRange(UINT TickTimer) {
  std::int32_t current = FCurrentFrame, repeats = FRepeatsLeft;
  const TTickOutcome outcome = ClockStep(current, repeats, StartFrame(), StopFrame());
  FCurrentFrame = current;
  FRepeatsLeft = repeats;
  const WPARAM generation = FGeneration.load();
  switch (outcome) {
    case TTickOutcome::tkNext:
      break;
    case TTickOutcome::tkWrapped:
      PostMessage(FClockWindow, WM_AVIWRAP, generation, 0);
      break;
    case TTickOutcome::tkEnded:
      // No further tick: the timer dies now, from inside its own callback.
      if (TickTimer) {
        UINT mine = TickTimer;
        FTimerID.compare_exchange_strong(mine, 0);
        timeKillEvent(TickTimer);
      }
      PostMessage(FClockWindow, WM_AVIEND, generation, 0);
      break;
  }
  return outcome;
}

void TDCAVIPlay::WMAviWrap(TMessage& Message) {
  if (std::uint32_t(Message.WParam) != FGeneration.load() || !FActive) return;
  StartSound(StartFrame(), StopFrame());
}

void TDCAVIPlay::WMAviEnd(TMessage& Message) {
  if (std::uint32_t(Message.WParam) != FGeneration.load() || !FActive) return;
  Stop();
}

void TDCAVIPlay::StartSound(std::int32_t FromFrame, std::int32_t ToFrame) {
  if (!FAudioStream || !FPlaySound) return;
  const LONG fromSample =
      AVIStreamTimeToSample(FAudioStream, AVIStreamSampleToTime(FVideoStream, FromFrame));
  const LONG toSample =
      AVIStreamTimeToSample(FAudioStream, AVIStreamSampleToTime(FVideoStream, ToFrame));
  FAudio->PlaySamples(Handle(), FAudioStream, fromSample, toSample);
}

}  // namespace quba
