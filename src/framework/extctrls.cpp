// TTimer: paced by FLTK timeouts, delivered as WM_TIMER through the timer's own window.
#include "framework/extctrls.h"


#include "framework/application.h"
#include "framework/message_queue.h"

#include <FL/Fl.H>

namespace quba {

// Turns FLTK timeouts into WM_TIMER messages, so that the handler runs when the message is
// dispatched and not inside the timeout. Tick posts the message, and the window callback set up in
// the constructor receives it and calls Timer. The setters, Loaded and the destructor go through
// UpdateTimer, which alone adds or removes the timeout and records that in FRunning.
void TTimer::RegisterProperties(TClassBuilder<TTimer>& b) {
  b.Boolean("Enabled", &TTimer::SetEnabled);
  b.Integer("Interval", &TTimer::SetInterval);
  b.Custom("OnTimer", [](TTimer& t, const TFormValue& v, TReader& r) {
    if (v.kind != TFormValue::Kind::Ident) RaiseInvalidPropertyValue();
    const std::any* m = ReaderFindMethod(r, v.text);
    if (!m) throw EReadError(FormatS("Method '%s' not found", v.text));
    const auto* fn = std::any_cast<TNotifyEvent>(m);
    if (!fn) throw EReadError(FormatS("Method '%s' has the wrong signature", v.text));
    t.SetOnTimer(*fn);
  });
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  FWindowHandle = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_TIMER) {
      // Cleared before the handler runs, so a tick falling due during a long handler can still be
      // queued. The FRunning test drops a message posted before the timer was stopped.
      FTickPending = false;
      if (FRunning) Timer();
    }
  });
}

TTimer::~TTimer() {
  FEnabled = false;
  // With FEnabled false this can only stop the timer, so no timeout keeps a pointer to the
  // destroyed object.
  UpdateTimer();
  DeallocateHWnd(FWindowHandle);
}

void TTimer::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned v) {
  if (v == FInterval) return;
  FInterval = v;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent v) {
  OnTimer = std::move(v);
  UpdateTimer();
}

void TTimer::Loaded() {
  TComponent::Loaded();
  UpdateTimer();
}

void TTimer::Tick(void* data) {
  auto* self = static_cast<TTimer*>(data);
  if (!self->FTickPending) {
    self->FTickPending = true;
    PostMessage(self->FWindowHandle, WM_TIMER, 1, 0);
  }
  Fl::repeat_timeout(self->FInterval / 1000.0, Tick, data);
}

void TTimer::UpdateTimer() {
  // A running timeout is removed first, so a changed interval starts a full new period.
  if (FRunning) {
    Fl::remove_timeout(Tick, this);
    FRunning = false;
  }
  // A handler assigned straight to the field counts once the timer is started again.
  if (FEnabled && FInterval > 0 && OnTimer && !ComponentState().Contains(csDestroying)) {
    Fl::add_timeout(FInterval / 1000.0, Tick, this);
    FRunning = true;
  }
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

}  // namespace quba
