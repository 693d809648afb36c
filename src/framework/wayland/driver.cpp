// The Wayland driver: the connection watched by FLTK's loop, the forms it shows on cover
// surfaces, the seat's input as window messages, the screen as the outputs tell it, and
// the compositor's input inhibitor (or session lock) for a running saver.
#include "framework/wayland/driver.h"

#include <cstdio>
#include <cstdlib>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "framework/display.h"
#include "framework/fltk_peer.h"
#include "framework/forms.h"
#include "framework/wayland/entry.h"
#include "framework/wayland/prompt.h"
#include "framework/window_table.h"
#include "system/registry/winreg.h"

#include <FL/Fl.H>

namespace quba::detail {

namespace {

// The most this driver can offer. ProbeWayland turns down a request for any other bit, and once
// connected Capabilities() withdraws kGlobalGrabs if the compositor has no protocol for it.
constexpr unsigned kWaylandCaps =
    unsigned(DriverCap::kMonitors) | unsigned(DriverCap::kGlobalGrabs);

// Windows codes for letters and digits equal the upper-case ASCII values, as the keysyms do, so
// only lower case needs folding: 'c' gives 'A' + 2 = 'C'. Function and keypad keys keep their
// distance from the first of their range: F5 is VK_F1 + 4.
WORD KeyFromKeysym(std::uint32_t sym) {
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return WORD('A' + (sym - XKB_KEY_a));
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return WORD(sym);
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return WORD(sym);
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return WORD(VK_F1 + (sym - XKB_KEY_F1));
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return WORD(VK_NUMPAD0 + (sym - XKB_KEY_KP_0));
  switch (sym) {
    case XKB_KEY_Escape: return VK_ESCAPE;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: return VK_RETURN;
    case XKB_KEY_Tab:
    // xkb gives this keysym for Shift+Tab. It maps to the plain Tab code, and Shift itself travels
    // in the shift state.
    case XKB_KEY_ISO_Left_Tab: return VK_TAB;
    case XKB_KEY_BackSpace: return VK_BACK;
    case XKB_KEY_space: return VK_SPACE;
    case XKB_KEY_Left: return VK_LEFT;
    case XKB_KEY_Right: return VK_RIGHT;
    case XKB_KEY_Up: return VK_UP;
    case XKB_KEY_Down: return VK_DOWN;
    case XKB_KEY_Home: return VK_HOME;
    case XKB_KEY_End: return VK_END;
    case XKB_KEY_Prior: return VK_PRIOR;
    case XKB_KEY_Next: return VK_NEXT;
    case XKB_KEY_Insert: return VK_INSERT;
    case XKB_KEY_Delete: return VK_DELETE;
    case XKB_KEY_Pause: return VK_PAUSE;
    case XKB_KEY_Caps_Lock: return VK_CAPITAL;
    case XKB_KEY_Num_Lock: return VK_NUMLOCK;
    case XKB_KEY_Scroll_Lock: return VK_SCROLL;
    // Left and right modifiers share one code, so a receiver cannot tell the sides apart.
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return VK_CONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R: return VK_MENU;
    case XKB_KEY_Super_L: return VK_LWIN;
    case XKB_KEY_Super_R: return VK_RWIN;
    case XKB_KEY_Menu: return VK_APPS;
    default: break;
  }
  // Any other key still arrives as a key (an unassigned code).
  return 0xFF;
}

// Modifier bits other than 1, 4 and 8 are ignored. For example, mods 5 with MK_LBUTTON held gives
// ssShift, ssCtrl and ssLeft.
TShiftState ShiftFromMods(unsigned mods, unsigned buttons) {
  TShiftState s;
  if (mods & 1) s.Include(ssShift);
  if (mods & 4) s.Include(ssCtrl);
  if (mods & 8) s.Include(ssAlt);
  if (buttons & MK_LBUTTON) s.Include(ssLeft);
  if (buttons & MK_MBUTTON) s.Include(ssMiddle);
  if (buttons & MK_RBUTTON) s.Include(ssRight);
  return s;
}

// FLTK takes a plain function pointer, so the driver comes in through data, as registered in
// Open().
void OnReadable(int, void* data) {
  auto* d = static_cast<WaylandDriver*>(data);
  if (!d->client()->Dispatch()) d->Lost();
}

// The probe's connection, handed to the driver the table makes right after.
std::unique_ptr<wayland::Client>& Probed() {
  // Filled by a successful ProbeWayland and emptied by the move in CreateWayland, so it holds one
  // connection at most and only between the two.
  static std::unique_ptr<wayland::Client> c;
  return c;
}

// The environment and the needs are tested first, so a request this driver cannot meet never opens
// a connection. A failed connection is silent here, while Open() reports the reason.
bool ProbeWayland(unsigned needs) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name || (needs & ~kWaylandCaps) != 0) return false;
  std::unique_ptr<wayland::Client> c = wayland::Client::Connect(nullptr);
  // Without the layer shell nothing of ours can be above the windows; a compositor that
  // locks the session can still cover the outputs with its lock surfaces.
  if (!c || (!c->HasLayerShell() && !c->HasSessionLock())) return false;
  Probed() = std::move(c);
  return true;
}

// With nothing left by a probe the driver gets a null client, and Open() then makes the connection
// itself.
std::unique_ptr<DisplayDriver> CreateWayland() {
  return std::make_unique<WaylandDriver>(std::move(Probed()));
}

// Whether the user has switched the saver's password on (the password check reads the
// same value).
bool PasswordOn() {
  // A missing key or value reads as switched off.
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key) != 0)
    return false;
  DWORD type = 0, value = 0, size = sizeof value;
  const LONG r = RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, &type,
                                  reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // Only a four-byte REG_DWORD counts: a string value "1" has another type and so reads as off.
  return r == 0 && type == REG_DWORD && size == sizeof value && value != 0;
}

}  // namespace

const DriverEntry kWaylandDriverEntry{"wayland", ProbeWayland, CreateWayland};

// The cast is unchecked, so call this only while the Wayland driver is the one in use.
WaylandDriver& Wayland() { return static_cast<WaylandDriver&>(Driver()); }

WaylandDriver::WaylandDriver(std::unique_ptr<wayland::Client> probed)
    : client_(std::move(probed)) {}

WaylandDriver::~WaylandDriver() = default;

// Before there is a connection the grab is reported as possible; afterwards the answer depends on
// the protocols the compositor offers.
unsigned WaylandDriver::Capabilities() const {
  unsigned caps = unsigned(DriverCap::kMonitors);
  if (!client_ || client_->HasInputInhibitor() || client_->HasSessionLock())
    caps |= unsigned(DriverCap::kGlobalGrabs);
  return caps;
}

bool WaylandDriver::Open() {
  if (!client_) {
    std::string why;
    client_ = wayland::Client::Connect(&why);
    if (!client_) {
      std::fprintf(stderr, "quba: %s\n", why.c_str());
      return false;
    }
  }
  // The client is dropped on this failure, so that later calls see a null client and do nothing,
  // and another Open() starts with a new connection.
  if (client_->Outputs().empty()) {
    std::fprintf(stderr, "quba: the Wayland compositor has no output\n");
    client_.reset();
    return false;
  }
  // The sink is set before the descriptor is watched, so events dispatched from FLTK's loop
  // already have a receiver.
  client_->SetInputSink(this);
  Fl::add_fd(client_->Fd(), FL_READ, OnReadable, this);
  DisplayConnected();
  return true;
}

std::string WaylandDriver::DisplayName() const {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name && *name ? std::string(name) : std::string("(WAYLAND_DISPLAY is not set)");
}

void WaylandDriver::Flush() {
  if (client_ && !client_->Flush()) Lost();
}

void WaylandDriver::Sync() {
  if (client_ && !client_->Roundtrip()) Lost();
}

// Declared [[noreturn]], which holds only as long as DisplayLost() does not return. Callers such
// as Flush() and OnReadable rely on it and have no path for going on.
void WaylandDriver::Lost() {
  std::fprintf(stderr, "quba: the connection to the Wayland compositor broke: %s\n",
               client_ ? client_->Error().c_str() : "no connection");
  DisplayLost();
}

// There is no X window behind a form here, so ids are simply counted from 1, with 0 for a window
// that is null or not shown. A window keeps its id until ShowForm hides the form and clears the
// map. The counter is not reset, so an old id is not given to another window.
NativeWindow WaylandDriver::NativeOf(Fl_Window* w) {
  if (!w || !WindowShown(w)) return 0;
  auto it = ids_.find(w);
  if (it != ids_.end()) return it->second;
  const NativeWindow id = nextId_++;
  ids_[w] = id;
  return id;
}

void WaylandDriver::SetCursorHidden(Fl_Window*, bool hidden) {
  // Remembered as well as passed on, because ShowForm applies it again after making the covers.
  cursorHidden_ = hidden;
  if (client_) client_->SetCursorHidden(hidden);
}

// ---- The screen -----------------------------------------------------------------------------

TRect WaylandDriver::ScreenBounds() {
  // The first output stands for the whole screen, with its corner at (0, 0) wherever the
  // compositor places it. Monitors() keeps the real positions.
  if (!client_ || client_->Outputs().empty()) return TRect{};
  const wayland::Output& o = *client_->Outputs().front();
  return TRect{0, 0, o.modeWidth, o.modeHeight};
}

std::vector<TRect> WaylandDriver::Monitors() {
  std::vector<TRect> out;
  if (!client_) return out;
  for (auto& o : client_->Outputs())
    out.push_back(TRect{o->x, o->y, o->x + o->modeWidth, o->y + o->modeHeight});
  return out;
}

void WaylandDriver::CoverOtherMonitors(bool) {
  // The covers of the other outputs come and go with the form's (ShowForm).
}

// ---- Forms ----------------------------------------------------------------------------------

wayland::Cover* WaylandDriver::MainCover() const {
  // The first cover is the one ShowForm gives the painter to; the two must agree, or damage would
  // go to a black cover.
  if (!shown_ || !client_ || client_->Covers().empty()) return nullptr;
  return client_->Covers().front().get();
}

bool WaylandDriver::ShowForm(TForm* form, bool show) {
  if (!client_) return false;
  if (!show) {
    // Hiding a form that is not on the covers succeeds and leaves the shown one alone.
    if (form != shown_) return true;
    // Cleared before the covers go, so MainCover() returns nullptr from here on and nothing
    // reaches for a cover being destroyed.
    shown_ = nullptr;
    ids_.clear();
    client_->DestroyCovers();
    client_->ReleaseInput();
    Flush();
    return true;
  }
  if (shown_ && shown_ != form) return false;  // one form on the covers at a time
  shown_ = form;
  // Where the compositor locks sessions, the lock's surfaces are the covers.
  if (!client_->HasSessionLock() || !client_->LockSession()) client_->MakeCovers();
  bool first = true;
  for (auto& c : client_->Covers()) {
    if (first) {
      // Its first frame is the form's first paint, which follows the show at once.
      c->SetPainter(
          [this](gfx::Pixel* o, int stride, const wayland::Rect& r) { PaintMain(o, stride, r); });
      first = false;
    } else {
      // This cover has no painter, so Cover::Commit fills it with zero pixels, which are black in
      // its XRGB buffers.
      c->DamageAll();
    }
  }
  client_->SetCursorHidden(cursorHidden_);
  Flush();
  return true;
}

// Paints back to front: black, the form, its windowed controls, then the prompt. The stride counts
// pixels, not bytes.
void WaylandDriver::PaintMain(gfx::Pixel* origin, int stride, const wayland::Rect& r) {
  // origin is the buffer pixel at (r.x, r.y); base is its (0, 0).
  gfx::Pixel* base = origin - std::ptrdiff_t(r.y) * stride - r.x;
  // Clipping to r keeps both the source and target inside their pixels. With r = {100, 50, 20, 10}
  // and a 15 x 40 surface at (90, 55), a is {100, 55, 5, 5}: each row takes 5 pixels from the
  // surface's column 10, starting with its row 0.
  auto copy = [&](const gfx::Surface& s, int ox, int oy) {
    const wayland::Rect a = wayland::Intersect(r, wayland::Rect{ox, oy, s.width, s.height});
    for (int y = a.y; y < a.bottom(); ++y)
      std::copy_n(s.row(y - oy) + (a.x - ox), a.width, base + std::ptrdiff_t(y) * stride + a.x);
  };
  // The buffer still holds an older picture, and the surfaces may not cover all of r.
  for (int y = r.y; y < r.bottom(); ++y)
    std::fill_n(base + std::ptrdiff_t(y) * stride + r.x, r.width, gfx::Pixel(0));
  if (shown_) {
    copy(shown_->BackingSurface(), 0, 0);
    // The windowed controls over the form, each over its parent, in their order.
    struct Item {
      TWinControl* c;
      int x, y;
    };
    std::vector<Item> stack{{shown_, 0, 0}};
    while (!stack.empty()) {
      // Taken by value, since the insert below can move the vector's storage.
      Item it = stack.back();
      stack.pop_back();
      std::vector<Item> children;
      for (int i = 0; i < it.c->ControlCount(); ++i) {
        auto* wc = dynamic_cast<TWinControl*>(it.c->Controls(i));
        // A skipped control is not put on the stack, so everything inside it is left out too.
        if (!wc || !wc->Visible() || !wc->HandleAllocated()) continue;
        TPeer* p = wc->PeerIfAny();
        if (!p || !p->window()) continue;
        const int x = it.x + wc->Left(), y = it.y + wc->Top();
        copy(wc->BackingSurface(), x, y);
        children.push_back({wc, x, y});
      }
      // Pushed in reverse because the stack is taken from the back: the first child's own controls
      // come before the second's.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
  if (prompt) prompt->Draw(base, stride, r);
}

// Adds up offsets from c to the shown form, whose own position is not added. A button at (10, 20)
// in a panel at (100, 50) with r = {0, 0, 30, 8} damages {110, 70, 30, 8} on the cover. The result
// is false if there is no main cover or c does not belong to the shown form.
bool WaylandDriver::PresentControl(TWinControl* c, const TRect& r) {
  wayland::Cover* main = MainCover();
  if (!main) return false;
  int x = 0, y = 0;
  for (TWinControl* p = c; p; p = p->Parent()) {
    if (p == shown_) {
      main->Damage(wayland::Rect{x + r.left, y + r.top, r.right - r.left, r.bottom - r.top});
      return true;
    }
    if (!p->Visible()) return true;  // hidden under a hidden parent: nothing to show
    x += p->Left();
    y += p->Top();
  }
  return false;
}

// ---- Input ----------------------------------------------------------------------------------

GrabResult WaylandDriver::GrabInput(NativeWindow) {
  if (!client_) return GrabResult::kRefused;
  // A locked session already keeps other clients from the input, so the inhibitor is not needed.
  if (client_->SessionLocked()) return GrabResult::kHeld;
  if (client_->HasInputInhibitor()) {
    if (!client_->InhibitInput()) Lost();
    return GrabResult::kHeld;
  }
  // Nothing keeps other clients from the input: a password would not protect anything.
  if (PasswordOn()) {
    // Later calls are refused without repeating the message or adding another timeout.
    if (!toldNoLock_) {
      toldNoLock_ = true;
      std::fprintf(stderr,
                   "quba: this Wayland compositor offers neither ext-session-lock-v1 nor the wlr "
                   "input inhibitor, so the saver cannot keep other programs from the keyboard "
                   "and the pointer; with the password on it does not run\n");
      // Left to FLTK's loop, so that this call can still return kRefused to its caller before the
      // program ends.
      Fl::add_timeout(0.0, [](void*) { DisplayLost(); });
    }
    return GrabResult::kRefused;
  }
  // The covers still hold the keyboard against every window.
  return GrabResult::kHeld;
}

void WaylandDriver::ReleaseInput() {
  // A session lock is not given up here; it stays until ShowForm hides the form and calls the
  // client's ReleaseInput itself.
  if (client_ && !client_->SessionLocked()) client_->ReleaseInput();
}

TPoint WaylandDriver::ToForm(wayland::Cover* on, int x, int y) const {
  wayland::Cover* main = MainCover();
  // Without a main cover, or on the main cover itself, the position needs no shift.
  if (!on || !main || on == main) return Point(x, y);
  // Another output: its place beside the saver's, in the saver's pixels.
  const int s = std::max(main->output()->scale, 1);
  // With a main output at x = 0 and scale 2, and another at x = 1920, dx is 3840, so x = 10 there
  // becomes 3850 in the form.
  const int dx = (on->output()->x - main->output()->x) * s,
            dy = (on->output()->y - main->output()->y) * s;
  return Point(x + dx, y + dy);
}

// Goes down one level per round, making the point relative to each control entered. With the panel
// at (100, 50) and a button in it at (10, 20), the point (115, 75) becomes (15, 25) and then (5,
// 5). Where no child is hit, the current control is the answer; with no form shown the result is
// nullptr.
TWinControl* WaylandDriver::ControlAt(TPoint p, TPoint* local) const {
  TWinControl* at = shown_;
  int x = p.x, y = p.y;
  for (bool deeper = true; deeper && at;) {
    deeper = false;
    // Backwards, because later siblings are drawn over earlier ones, so the topmost is hit first.
    for (int i = at->ControlCount() - 1; i >= 0; --i) {
      auto* wc = dynamic_cast<TWinControl*>(at->Controls(i));
      if (!wc || !wc->Visible()) continue;
      TPeer* peer = wc->PeerIfAny();
      if (!peer || !peer->window()) continue;
      if (x >= wc->Left() && y >= wc->Top() && x < wc->Left() + wc->Width() &&
          y < wc->Top() + wc->Height()) {
        x -= wc->Left();
        y -= wc->Top();
        at = wc;
        deeper = true;
        break;
      }
    }
  }
  *local = Point(x, y);
  return at;
}

void WaylandDriver::Key(wayland::Cover*, std::uint32_t keysym, const std::string& text, bool down,
                        unsigned mods) {
  // While the prompt is up it takes all keys and the form gets none. The outcome is left in
  // answer.
  if (prompt) {
    if (!down) return;
    const wayland::Prompt::Action a = prompt->Key(keysym, text, mods);
    if (a == wayland::Prompt::Action::Ok)
      answer = Answer::kOk;
    else if (a == wayland::Prompt::Action::Cancel)
      answer = Answer::kCancel;
    if (wayland::Cover* main = MainCover(); main && a != wayland::Prompt::Action::None) {
      const wayland::Rect b = prompt->Bounds();
      main->Damage(b);
    }
    return;
  }
  // No form, or one without a handle, has nothing to receive the messages.
  if (!shown_ || !shown_->HandleAllocated()) return;
  // The form sees every key (the saver's form previews them all).
  SetCurrentKeyShift(ShiftFromMods(mods, buttons_));
  SendInput(shown_, down ? WM_KEYDOWN : WM_KEYUP, KeyFromKeysym(keysym), 0);
  // The form is tested again because its handler for the key message may have hidden it or dropped
  // its handle. Text of two or more bytes sends only the key message. The unsigned cast keeps a
  // byte above 127 from turning into a huge WPARAM.
  if (down && text.size() == 1 && shown_ && shown_->HandleAllocated())
    SendInput(shown_, WM_CHAR, WPARAM(static_cast<unsigned char>(text[0])), 0);
}

void WaylandDriver::Motion(wayland::Cover* on, int x, int y) {
  // The form sees no movement while the prompt is up.
  if (prompt || !shown_) return;
  TPoint local;
  TWinControl* target = ControlAt(ToForm(on, x, y), &local);
  if (target && target->HandleAllocated())
    SendInput(target, WM_MOUSEMOVE, buttons_, MakeLParam(local.x, local.y));
}

void WaylandDriver::Button(wayland::Cover* on, unsigned button, bool down, int x, int y) {
  // Any code other than these two counts as the left button.
  const WPARAM flag = button == 0x111 ? MK_RBUTTON : button == 0x112 ? MK_MBUTTON : MK_LBUTTON;
  // Kept up to date even when the prompt takes the event, so that a button released over the
  // prompt does not stay marked as held.
  if (down)
    buttons_ |= flag;
  else
    buttons_ &= ~flag;
  if (prompt) {
    // The prompt is drawn on the main cover and gets x and y unconverted, so clicks on other
    // outputs are dropped.
    if (on != MainCover()) return;
    const wayland::Prompt::Action a = prompt->Button(x, y, down);
    if (a == wayland::Prompt::Action::Ok)
      answer = Answer::kOk;
    else if (a == wayland::Prompt::Action::Cancel)
      answer = Answer::kCancel;
    // Unlike in Key(), the prompt is redrawn here whatever the action was.
    if (wayland::Cover* main = MainCover()) main->Damage(prompt->Bounds());
    return;
  }
  if (!shown_) return;
  TPoint local;
  TWinControl* target = ControlAt(ToForm(on, x, y), &local);
  if (!target || !target->HandleAllocated()) return;
  UINT msg;
  if (flag == MK_RBUTTON)
    msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  else if (flag == MK_MBUTTON)
    msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  else
    msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  // buttons_ already reflects this event: a press carries its own flag and a release does not, as
  // in Windows' mouse messages.
  SendInput(target, msg, buttons_, MakeLParam(local.x, local.y));
}

}  // namespace quba::detail
