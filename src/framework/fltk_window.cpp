// The FLTK side of controls: the peer base, the windows of forms and custom controls
// (they show the backing picture and turn FLTK input into window messages), conversions
// of colours, fonts and keys, drawing a standard control off-screen.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/fltk_peer.h"
#include "framework/display.h"
#include "framework/message_queue.h"
#include "framework/window_table.h"
#include "framework/winuser.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/fl_draw.H>

namespace quba::detail {

namespace {
// The keyboard as the event dispatch sees it, kept with the display's state.
TShiftState KeyShift() { return TShiftState::FromBits(Driver().state.keyShift); }
void SetKeyShift(TShiftState s) { Driver().state.keyShift = s.Bits(); }
bool& KeyDelivered() { return Driver().state.keyDelivered; }
}  // namespace

TShiftState CurrentKeyShift() { return KeyShift(); }
void SetCurrentKeyShift(TShiftState s) { SetKeyShift(s); }

// ---- Conversions ------------------------------------------------------------------------------

Fl_Color ToFlColor(TColor c) {
  COLORREF rgb = ColorToRGB(c);
  return fl_rgb_color(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Chooses among three FLTK families by upper-cased name, with Helvetica for whatever matches
// nothing. SERIF counts only at the start of the name: "MS Sans Serif" contains it further on and
// so stays Helvetica.
static Fl_Font FontFace(const TFont& f) {
  std::string n = UpperCase(f.Name());
  int base = FL_HELVETICA;
  if (n.find("COURIER") != std::string::npos || n == "FIXEDSYS" || n.find("MONO") != std::string::npos ||
      f.Pitch() == fpFixed)
    base = FL_COURIER;
  else if (n.find("TIMES") != std::string::npos || n.find("SERIF") == 0)
    base = FL_TIMES;
  // The styles are offsets within a family: Courier is 4, bold adds 1 and italic 2, so bold italic
  // Courier is face 7.
  if (f.Style().Contains(fsBold)) base += FL_BOLD;
  if (f.Style().Contains(fsItalic)) base += FL_ITALIC;
  return Fl_Font(base);
}

void ApplyFont(Fl_Widget* w, const TFont& f) {
  w->labelfont(FontFace(f));
  // A negative height is the character size itself, a positive one includes the line's leading and
  // is cut to three quarters: -11 gives 11, 16 gives 12. A height of 0 ends at the minimum of 6
  // set below.
  int size = f.Height() < 0 ? -f.Height() : f.Height() * 3 / 4;
  w->labelsize(std::max(size, 6));
  w->labelcolor(ToFlColor(f.Color()));
}

TShiftState ShiftFromFltk(int state) {
  TShiftState s;
  if (state & FL_SHIFT) s.Include(ssShift);
  if (state & FL_CTRL) s.Include(ssCtrl);
  if (state & FL_ALT) s.Include(ssAlt);
  if (state & FL_BUTTON1) s.Include(ssLeft);
  if (state & FL_BUTTON2) s.Include(ssMiddle);
  if (state & FL_BUTTON3) s.Include(ssRight);
  return s;
}

// The wParam of a mouse message. Alt is left out, as these messages have no wParam flag for it;
// ShiftFromFltk does report it.
static WPARAM MkFromFltk(int state) {
  WPARAM w = 0;
  if (state & FL_SHIFT) w |= MK_SHIFT;
  if (state & FL_CTRL) w |= MK_CONTROL;
  if (state & FL_BUTTON1) w |= MK_LBUTTON;
  if (state & FL_BUTTON2) w |= MK_MBUTTON;
  if (state & FL_BUTTON3) w |= MK_RBUTTON;
  return w;
}

WORD KeyFromFltk(int key) {
  // FLTK names a letter key by its lower-case character, a virtual key code is the upper-case one:
  // 'a' (97) becomes 65.
  if (key >= 'a' && key <= 'z') return WORD(key - 'a' + 'A');
  if (key >= '0' && key <= '9') return WORD(key);
  // FL_F + 1 is F1, so FL_F + 5 gives VK_F1 + 4, which is VK_F5.
  if (key >= FL_F + 1 && key <= FL_F + 24) return WORD(VK_F1 + (key - FL_F - 1));
  // Digits of the keypad keep codes of their own: FL_KP + '7' gives VK_NUMPAD0 + 7, not the '7' of
  // the main keyboard.
  if (key >= FL_KP + '0' && key <= FL_KP + '9') return WORD(VK_NUMPAD0 + (key - FL_KP - '0'));
  switch (key) {
    case FL_Escape: return VK_ESCAPE;
    case FL_Enter: case FL_KP_Enter: return VK_RETURN;
    case FL_Tab: return VK_TAB;
    case FL_BackSpace: return VK_BACK;
    case ' ': return VK_SPACE;
    case FL_Left: return VK_LEFT;
    case FL_Right: return VK_RIGHT;
    case FL_Up: return VK_UP;
    case FL_Down: return VK_DOWN;
    case FL_Home: return VK_HOME;
    case FL_End: return VK_END;
    case FL_Page_Up: return VK_PRIOR;
    case FL_Page_Down: return VK_NEXT;
    case FL_Insert: return VK_INSERT;
    case FL_Delete: return VK_DELETE;
    case FL_Pause: return VK_PAUSE;
    case FL_Caps_Lock: return VK_CAPITAL;
    case FL_Num_Lock: return VK_NUMLOCK;
    case FL_Scroll_Lock: return VK_SCROLL;
    case FL_Shift_L: case FL_Shift_R: return VK_SHIFT;
    case FL_Control_L: case FL_Control_R: return VK_CONTROL;
    case FL_Alt_L: case FL_Alt_R: return VK_MENU;
    case FL_Meta_L: return VK_LWIN;
    case FL_Meta_R: return VK_RWIN;
    case FL_Menu: return VK_APPS;
    case ';': return 0xBA;
    case '=': return 0xBB;
    case ',': return 0xBC;
    case '-': return 0xBD;
    case '.': return 0xBE;
    case '/': return 0xBF;
    case '`': return 0xC0;
    case '[': return 0xDB;
    case '\\': return 0xDC;
    case ']': return 0xDD;
    case '\'': return 0xDE;
    default: break;
  }
  // Any other key still arrives as a key (an unassigned code).
  return 0xFF;
}

// ---- Blitting a backing picture ------------------------------------------------------------------

void BlitSurface(const gfx::Surface& s, int x, int y, int w, int h) {
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  w = std::min(w, s.width - x);
  h = std::min(h, s.height - y);
  if (w <= 0 || h <= 0) return;
  if (Driver().DrawSurface(s, x, y, w, h)) return;
  struct Ctx { const gfx::Surface* s; int x, y; };
  Ctx ctx{&s, x, y};
  fl_draw_image(
      [](void* data, int px, int py, int pw, uchar* buf) {
        auto* c = static_cast<Ctx*>(data);
        const gfx::Pixel* row = c->s->row(c->y + py) + c->x + px;
        for (int i = 0; i < pw; ++i) {
          buf[3 * i] = gfx::pixel_r(row[i]);
          buf[3 * i + 1] = gfx::pixel_g(row[i]);
          buf[3 * i + 2] = gfx::pixel_b(row[i]);
        }
      },
      &ctx, x, y, w, h, 3);
}

// ---- Peers ---------------------------------------------------------------------------------------

TPeer::~TPeer() = default;

// Null when the control has no parent or the parent's peer holds no children; Attach then leaves
// the widget outside any group.
static Fl_Group* ContainerOf(TControl* c) {
  TWinControl* p = c->Parent();
  if (!p) return nullptr;
  TPeer* pp = p->Peer();
  return pp ? pp->group() : nullptr;
}

void TPeer::Attach() {
  Fl_Widget* w = widget();
  if (!w) return;
  Fl_Group* target = ContainerOf(control);
  // Already in the right place, which includes having no parent and needing none: bounds and
  // visibility are not synced again.
  if (w->parent() == target) return;
  if (w->parent()) {
    Fl_Group* old = w->parent();
    old->remove(w);
    old->redraw();
  }
  if (target) {
    // Adding comes first because the syncs look at the widget's parent: SyncBounds redraws it, and
    // TWindowPeer::SyncVisible shows a window only inside a shown parent.
    target->add(w);
    SyncBounds();
    SyncVisible();
    target->redraw();
  }
}

void TPeer::SyncBounds() {
  Fl_Widget* w = widget();
  if (!w) return;
  syncing = true;
  // Children of a window use its coordinates; FLTK groups that are not windows share
  // their window's coordinates, so add the offsets of such parents.
  int x = control->Left(), y = control->Top();
  for (TWinControl* p = control->Parent(); p; p = p->Parent()) {
    TPeer* pp = p->PeerIfAny();
    if (!pp || pp->window()) break;
    x += p->Left();
    y += p->Top();
  }
  if (w->x() != x || w->y() != y || w->w() != control->Width() || w->h() != control->Height()) {
    w->resize(x, y, std::max(control->Width(), 0), std::max(control->Height(), 0));
    // What a child window uncovers the window system exposes in the parent, which then
    // redraws just that; a widget is drawn by its parent, whole.
    if (w->parent() && !w->as_window()) w->parent()->redraw();
  }
  syncing = false;
}

// Changes just FLTK's visible flag, without the events that show() and hide() send. A hidden
// widget no longer draws, so the parent has to repaint the place it covered.
void TPeer::SyncVisible() {
  Fl_Widget* w = widget();
  if (!w) return;
  if (control->Visible()) {
    if (!w->visible()) {
      w->set_visible();
      w->redraw();
    }
  } else if (w->visible()) {
    w->clear_visible();
    if (w->parent()) w->parent()->redraw();
  }
}

void TPeer::SyncProps() {
  Fl_Widget* w = widget();
  if (!w) return;
  if (control->Enabled()) w->activate();
  else w->deactivate();
  w->color(ToFlColor(control->Color()));
  ApplyFont(w, control->Font());
  // FLTK's colour and label setters only store their values, so the new look appears through this
  // redraw.
  w->redraw();
}

void TPeer::RenderTo(HDC dc) {
  // Standard controls are drawn by FLTK into an off-screen image, then copied.
  Fl_Widget* w = widget();
  if (!w || !ToolkitDisplay() || w->w() <= 0 || w->h() <= 0) return;
  RenderWidgetTo(w, dc);
}

void RenderWidgetTo(Fl_Widget* w, HDC dc) {
  int width = w->w(), height = w->h();
  Fl_Image_Surface surf(width, height);
  // From here FLTK draws into the image, until the display device is made current again below.
  // Leaving without that step would send later window drawing off-screen.
  surf.set_current();
  // The ground is filled first, so places the widget itself leaves unpainted show its colour.
  fl_color(w->color());
  fl_rectf(0, 0, width, height);
  surf.draw(w, 0, 0);
  Fl_RGB_Image* img = surf.image();
  Fl_Display_Device::display_device()->set_current();
  if (!img) return;
  const uchar* data = reinterpret_cast<const uchar*>(img->data()[0]);
  int d = img->d();
  // A line size of 0 means rows without padding: a width of 10 at 3 bytes per pixel gives 30 bytes
  // per row.
  int ld = img->ld() ? img->ld() : img->w() * d;
  for (int y = 0; y < img->h(); ++y)
    for (int x = 0; x < img->w(); ++x) {
      const uchar* px = data + y * ld + x * d;
      SetPixel(dc, x, y, RGB(px[0], px[1], px[2]));
    }
  // image() hands over a new image, which the caller has to delete.
  delete img;
}

// ---- The window of a form or custom control -------------------------------------------------------

QubaWindow::QubaWindow(TWinControl* c, int x, int y, int w, int h)
    : Fl_Window(x, y, std::max(w, 1), std::max(h, 1)), control(c) {
  // The Fl_Window constructor makes the window the current group; without end(), widgets created
  // afterwards would be added to it unasked. Attach does the placing here.
  end();
  box(FL_NO_BOX);
}

QubaWindow::~QubaWindow() {
  // Unlinks the handle from the native window. TWindowPeer's destructor clears control beforehand,
  // and then this step is skipped.
  if (control && control->HandleAllocated()) SetNativeWindow(control->Handle(), 0);
}

void QubaWindow::NoteNativeWindow() {
  if (WindowShown(this) && control && control->HandleAllocated())
    SetNativeWindow(control->Handle(), Driver().NativeOf(this));
}

void QubaWindow::draw() {
  if (!control) return;
  NoteNativeWindow();
  if (damage() & ~FL_DAMAGE_CHILD) {
    int cx = 0, cy = 0, cw = w(), ch = h();
    fl_clip_box(0, 0, w(), h(), cx, cy, cw, ch);
    BlitSurface(control->BackingSurface(), cx, cy, cw, ch);
  }
  draw_children();
  if (afterDraw) {
    // From the loop, once FLTK's drawing of the windows is over.
    auto* run = new std::function<void()>(std::move(afterDraw));
    afterDraw = nullptr;
    Fl::add_timeout(
        0.0,
        [](void* p) {
          std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
          (*fn)();
        },
        run);
  }
}

void QubaWindow::show() {
  if (!control) return;
  bool was = shown();
  if (!was) EnsureDisplay();
  if (DisplayOpen() && !Driver().ToolkitDrawn()) {
    // The driver shows forms itself; their windowed controls go with them.
    auto* form = dynamic_cast<TForm*>(control);
    if (!parent() && form && !Driver().ShowsForm(form) && Driver().ShowForm(form, true)) {
      NoteNativeWindow();
      ApplyCursor(control);
    }
    return;
  }
  // A window manager shows our top-level windows but the unmanaged ones, with an icon.
  if (!parent() && !was && !override()) Application->EnsureWindowIcons();
  Fl_Window::show();
  NoteNativeWindow();
  if (!parent() && !was) ApplyCursor(control);
  // FLTK names the class of managed windows only; ours, not a lent one.
  if (auto* form = dynamic_cast<TForm*>(control);
      !parent() && !was && shown() && override() && !(form && form->HostWindow()))
    Driver().SetWindowClass(Driver().NativeOf(this));
}

void QubaWindow::hide() {
  if (control && control->HandleAllocated()) SetNativeWindow(control->Handle(), 0);
  if (auto* form = dynamic_cast<TForm*>(control); form && form->HostWindow() && shown())
    Driver().ReleaseAdopted(this);
  if (auto* form = dynamic_cast<TForm*>(control);
      form && !parent() && DisplayOpen() && Driver().ShowsForm(form))
    Driver().ShowForm(form, false);
  Fl_Window::hide();
}

void QubaWindow::resize(int x, int y, int w, int h) {
  Fl_Window::resize(x, y, w, h);
  if (!control) return;
  if (!peer || peer->syncing || !control) return;
  // Moved or sized from outside (the window manager): the control follows.
  peer->syncing = true;
  // A child window keeps the control's Left and Top and passes on only its size, while a top-level
  // one passes on its position too.
  control->SetBounds(parent() ? control->Left() : x, parent() ? control->Top() : y, w, h);
  peer->syncing = false;
}

void SendInput(TWinControl* c, UINT msg, WPARAM w, LPARAM l) {
  if (!c) return;
  CallbackScope scope;
  TMessage m{msg, w, l, 0};
  HWND h = c->Handle();
  DeliverMessage(h, m);
}

// The search starts with c itself, so a form finds itself. Null means no form up the chain, and
// the key handling then uses the control.
static TForm* FormOf(TWinControl* c) {
  for (TWinControl* p = c; p; p = p->Parent())
    if (auto* f = dynamic_cast<TForm*>(p)) return f;
  return nullptr;
}

// Delivers the current key event to a window control; true when a handler consumed it
// (set Key to 0).
static bool DeliverKey(TWinControl* c, bool down) {
  // A handler may run a modal loop (a dialog) that handles events of its own; what FLTK
  // does with the rest of this event uses this event's values again, saved here.
  const int number = Fl::e_number, keysym = Fl::e_keysym, original = Fl::e_original_keysym,
            state = Fl::e_state;
  const std::string text(Fl::event_text(), std::size_t(Fl::event_length()));
  SetKeyShift(ShiftFromFltk(state));
  WORD key = KeyFromFltk(keysym);
  CallbackScope scope;
  TMessage m{UINT(down ? WM_KEYDOWN : WM_KEYUP), key, 0, 0};
  DeliverMessage(c->Handle(), m);
  auto restore = [&] {
    Fl::e_number = number;
    Fl::e_keysym = keysym;
    Fl::e_original_keysym = original;
    Fl::e_state = state;
  };
  restore();
  bool used = m.Result != 0;
  if (down && !used && text.size() == 1) {
    TMessage ch{WM_CHAR, WPARAM(static_cast<unsigned char>(text[0])), 0, 0};
    DeliverMessage(c->Handle(), ch);
    restore();
  }
  return used;
}

// Child windows are left out, since FLTK sends them their own events; only plain widgets drawn
// within this window count.
static bool OverChild(Fl_Group* g) {
  for (int i = 0; i < g->children(); ++i) {
    Fl_Widget* w = g->child(i);
    if (w->visible() && !w->as_window() && Fl::event_inside(w)) return true;
  }
  return false;
}

int QubaWindow::handle(int event) {
  if (!control) return Fl_Window::handle(event);
  switch (event) {
    case FL_PUSH: {
      if (OverChild(this) && Fl_Window::handle(event)) return 1;
      int b = Fl::event_button();
      UINT msg = b == FL_RIGHT_MOUSE ? WM_RBUTTONDOWN : b == FL_MIDDLE_MOUSE ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
      if (Fl::event_clicks() && b == FL_LEFT_MOUSE) msg = WM_LBUTTONDBLCLK;
      SendInput(control, msg, MkFromFltk(Fl::event_state()), MakeLParam(Fl::event_x(), Fl::event_y()));
      return 1;
    }
    case FL_RELEASE: {
      int b = Fl::event_button();
      UINT msg = b == FL_RIGHT_MOUSE ? WM_RBUTTONUP : b == FL_MIDDLE_MOUSE ? WM_MBUTTONUP : WM_LBUTTONUP;
      SendInput(control, msg, MkFromFltk(Fl::event_state()), MakeLParam(Fl::event_x(), Fl::event_y()));
      return 1;
    }
    case FL_MOVE:
      if (OverChild(this)) return Fl_Window::handle(event);
      [[fallthrough]];
    case FL_DRAG:
      SendInput(control, WM_MOUSEMOVE, MkFromFltk(Fl::event_state()), MakeLParam(Fl::event_x(), Fl::event_y()));
      return 1;
    case FL_ENTER:
      Fl_Window::handle(event);
      return 1;
    case FL_LEAVE:
      Fl_Window::handle(event);
      return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
      Fl_Window::handle(event);
      return 1;
    case FL_KEYBOARD:
    case FL_SHORTCUT: {
      if (event == FL_SHORTCUT && Fl_Window::handle(event)) return 1;  // a button's shortcut
      if (KeyDelivered()) return 0;
      KeyDelivered() = true;
      TWinControl* target = FormOf(control);
      if (!target) target = control;
      const bool used = DeliverKey(target, true);
      KeyDelivered() = true;  // keys handled by a modal loop inside the handler reset it
      return used ? 1 : 0;
    }
    case FL_KEYUP: {
      TWinControl* target = FormOf(control);
      if (!target) target = control;
      DeliverKey(target, false);
      return 0;
    }
    default:
      return Fl_Window::handle(event);
  }
}

// Tab, Enter and Escape in a form: the form's own keys (TForm::DialogKey), before the
// control with the focus sees them.
static bool DeliverDialogKey(TForm* form) {
  const WORD key = KeyFromFltk(Fl::event_key());
  if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE) return false;
  const TShiftState shift = ShiftFromFltk(Fl::event_state());
  CallbackScope scope;
  bool used = false;
  SafeCall(form, [&] { used = form->DialogKey(key, shift); });
  return used;
}

// Every FLTK event passes here first: a form with KeyPreview sees its keys before any
// control does, then the form takes its dialog keys.
static int DispatchEvent(int event, Fl_Window* w) {
  if (event == FL_KEYBOARD) {
    KeyDelivered() = false;
    if (auto* qw = dynamic_cast<QubaWindow*>(w ? w->top_window() : nullptr)) {
      TForm* form = FormOf(qw->control);
      if (form && form->KeyPreview()) {
        KeyDelivered() = true;
        if (DeliverKey(form, true)) return 1;
        KeyDelivered() = true;  // keys handled by a modal loop inside the handler reset it
      }
      if (form && DeliverDialogKey(form)) return 1;
    }
  }
  return Fl::handle_(event, w);
}

void InstallEventDispatch() { Fl::event_dispatch(DispatchEvent); }

TWindowPeer::TWindowPeer(TWinControl* c, bool top) : TPeer(c), topLevel(top) {
  // With a group still open, the new window would become its child, and a form would end up inside
  // another window.
  Fl_Group::current(nullptr);
  win = new QubaWindow(c, c->Left(), c->Top(), c->Width(), c->Height());
  win->peer = this;
  if (!top) {
    // Fl_Window starts out invisible; with the flag set, FLTK brings a child window up together
    // with its parent.
    win->set_visible();
    return;
  }
  // FLTK closes a window on Escape and on the window manager's close button; a form
  // closes only through its close protocol, and only for the close button.
  win->callback([](Fl_Widget* w, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    auto* qw = static_cast<QubaWindow*>(w);
    if (auto* form = dynamic_cast<TForm*>(qw->control)) {
      CallbackScope scope;
      SafeCall(form, [form] { form->Close(); });
    }
  });
}

TWindowPeer::~TWindowPeer() {
  if (win->parent()) win->parent()->remove(win);
  // Both links are cut before the deletion, so hide, resize and the destructor of the window no
  // longer reach a control that is going away.
  win->peer = nullptr;
  win->control = nullptr;
  // Child widgets belong to their own peers: take them out before the window goes.
  while (win->children()) win->remove(win->child(0));
  delete win;
}

void TWindowPeer::SyncBounds() {
  // A form's Left and Top are already screen coordinates, so the parent offsets of the base method
  // do not apply.
  if (topLevel) {
    syncing = true;
    if (win->x() != control->Left() || win->y() != control->Top() || win->w() != control->Width() ||
        win->h() != control->Height())
      win->resize(control->Left(), control->Top(), std::max(control->Width(), 1),
                  std::max(control->Height(), 1));
    syncing = false;
    return;
  }
  TPeer::SyncBounds();
}

void TWindowPeer::SyncVisible() {
  if (topLevel) return;  // forms show and hide themselves
  if (control->Visible()) {
    if (!win->visible()) {
      win->set_visible();
      // A native child window needs its parent's to exist. Under a parent not yet shown, the flag
      // alone is set.
      if (win->parent() && win->parent()->as_window() && win->parent()->as_window()->shown()) win->show();
    }
  } else if (win->visible()) {
    if (win->shown()) win->hide();
    win->clear_visible();
  }
}

void TWindowPeer::SyncProps() {
  // copy_label keeps its own copy of the text; label() would hold just the pointer, which may not
  // outlive this call. Colour and font are not set, as the control paints itself into its backing
  // picture.
  if (topLevel) win->copy_label(control->Caption().c_str());
  win->redraw();
}

}  // namespace quba::detail
