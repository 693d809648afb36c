// Private to the framework: the FLTK side of controls. Each control has a peer holding its
// FLTK widget; windowed controls of our own drawing (forms, custom controls) are
// QubaWindow (an Fl_Window that shows the control's backing picture and turns FLTK input
// into window messages); the standard controls are FLTK's widgets.
#pragma once

#include <functional>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include "framework/controls.h"
#include "framework/forms.h"

namespace quba::detail {

class TPeer {
 public:
  explicit TPeer(TControl* c) : control(c) {}
  virtual ~TPeer();
  TControl* control;
  virtual Fl_Widget* widget() = 0;
  // The control's own window (a native window of the display), if it has one.
  virtual Fl_Window* window() { return nullptr; }
  // Where children's widgets go.
  virtual Fl_Group* group() { return nullptr; }
  // Puts the widget into the parent's container (or takes it out without a parent).
  void Attach();
  virtual void SyncBounds();
  virtual void SyncVisible();
  // Caption, colour, font, enabled and the class's own state.
  virtual void SyncProps();
  // Draws the widget into dc at logical (0, 0) (PaintTo of a standard control).
  virtual void RenderTo(HDC dc);
  bool syncing = false;

 protected:
  // Takes a widget out of its group and deletes it (peers' destructors).
  static void DestroyWidget(Fl_Widget* w) {
    if (w->parent()) w->parent()->remove(w);
    delete w;
  }
};

// Copies the rectangle (client coordinates) of a control's backing picture onto the
// current FLTK window (inside draw(), or after make_current()).
void BlitSurface(const gfx::Surface& s, int x, int y, int w, int h);

Fl_Color ToFlColor(TColor c);
void ApplyFont(Fl_Widget* w, const TFont& f);
TShiftState ShiftFromFltk(int state);
WORD KeyFromFltk(int key);

// The window of a form or custom control.
class QubaWindow : public Fl_Window {
 public:
  QubaWindow(TWinControl* c, int x, int y, int w, int h);
  ~QubaWindow() override;
  void draw() override;
  int handle(int event) override;
  void resize(int x, int y, int w, int h) override;
  void show() override;
  void hide() override;
  TWinControl* control;
  TPeer* peer = nullptr;
  bool keyPreviewDone = false;  // the form saw this key already (KeyPreview)
  // Run from the loop once the window's picture has been drawn (set by a paint that came
  // before the window system let FLTK draw the window).
  std::function<void()> afterDraw;
  void NoteNativeWindow();
  void SetOverride(bool on) {
    if (on) set_override();
    else clear_flag(OVERRIDE);
  }
};

class TWindowPeer : public TPeer {
 public:
  TWindowPeer(TWinControl* c, bool topLevel);
  ~TWindowPeer() override;
  Fl_Widget* widget() override { return win; }
  Fl_Window* window() override { return win; }
  Fl_Group* group() override { return win; }
  void SyncBounds() override;
  void SyncVisible() override;
  void SyncProps() override;
  void RenderTo(HDC) override {}
  QubaWindow* win;
  bool topLevel;
};

// Sends a mouse or key event of FLTK to the control as its window message.
void SendInput(TWinControl* c, UINT msg, WPARAM w, LPARAM l);
// The shift state of the key message being delivered.
TShiftState CurrentKeyShift();
void SetCurrentKeyShift(TShiftState s);

}  // namespace quba::detail

namespace quba::detail {
// Draws an FLTK widget off-screen and copies it into dc at logical (0, 0).
void RenderWidgetTo(Fl_Widget* w, HDC dc);
// Routes every FLTK event through the framework first (a form's KeyPreview); installed
// once the display is open.
void InstallEventDispatch();
}  // namespace quba::detail
