// TTimer: a window-message timer. While Enabled, Interval > 0 and OnTimer is assigned,
// WM_TIMER is posted to the timer's own hidden window every Interval milliseconds (paced
// by the loop's clock; a tick still waiting in the queue is not posted twice), and its
// dispatch runs OnTimer on the GUI thread between other messages.
#pragma once

#include "framework/component.h"

namespace quba {

class TTimer : public TComponent {
  QUBA_CLASS(TTimer, TComponent)
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned v);
  TNotifyEvent OnTimer;
  // Assigning OnTimer directly takes effect at the next start; SetOnTimer starts or stops
  // the timer as needed at once.
  void SetOnTimer(TNotifyEvent v);
  HWND WindowHandle() const { return FWindowHandle; }

 protected:
  virtual void Timer();  // runs OnTimer
  void Loaded() override;

 private:
  void UpdateTimer();
  static void Tick(void* self);
  bool FEnabled = true;
  unsigned FInterval = 1000;
  HWND FWindowHandle = 0;
  bool FRunning = false;
  bool FTickPending = false;
  bool FHadHandler = false;
};

}  // namespace quba
