// The windows waiting for WM_PAINT, painted by the loop when it has nothing else to do.
#include "framework/paint_queue.h"

#include <algorithm>
#include <vector>

#include "framework/application.h"
#include "framework/display_driver.h"
#include "framework/fltk_peer.h"
#include "framework/forms.h"
#include "framework/messages.h"

namespace quba {

namespace detail {

namespace {
std::vector<TWinControl*>& InvalidList() {
  static std::vector<TWinControl*> v;
  return v;
}
}  // namespace

void AddInvalid(TWinControl* c) {
  auto& v = InvalidList();
  if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
}

void RemoveInvalid(TWinControl* c) {
  auto& v = InvalidList();
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

void SendPaint(TWinControl* c) {
  // Only until the first form's paint is the kind of control looked at.
  const bool form = Application && Application->OnFirstPaint && dynamic_cast<TForm*>(c);
  const HWND h = c->Handle();
  SendMessage(h, WM_PAINT, 0, 0);
  if (form && Application && Application->OnFirstPaint) {
    auto first = std::move(Application->OnFirstPaint);
    Application->OnFirstPaint = nullptr;
    // A form painted before the window system let FLTK draw its window (just shown): its
    // picture goes to the display with that draw, and the hook waits for it.
    TWinControl* still = FindControl(h);
    TPeer* peer = still ? still->PeerIfAny() : nullptr;
    if (auto* win = peer ? dynamic_cast<QubaWindow*>(peer->window()) : nullptr;
        win && win->shown() && win->damage() && Driver().ToolkitDrawn()) {
      win->afterDraw = std::move(first);
      return;
    }
    first();
  }
}

bool PaintInvalid() {
  auto& v = InvalidList();
  if (v.empty()) return false;
  bool painted = false;
  std::vector<TWinControl*> now = v;
  for (TWinControl* c : now) {
    if (std::find(v.begin(), v.end(), c) == v.end()) continue;  // freed or painted meanwhile
    if (!c->NeedsPaint()) {
      RemoveInvalid(c);
      continue;
    }
    if (!c->Showing()) continue;  // painted when it is shown
    RemoveInvalid(c);
    HWND h = c->Handle();
    SendPaint(c);
    // A handler that did not validate (no BeginPaint) is not sent WM_PAINT forever.
    if (TWinControl* still = FindControl(h)) {
      still->ClearInvalid();
      RemoveInvalid(still);
    }
    painted = true;
  }
  return painted;
}

}  // namespace detail

}  // namespace quba
