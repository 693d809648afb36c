// The display driver on X11, a form drawn inside a window of another program (the window
// a screen-saver daemon gives its hacks): FLTK takes that window as the form's own X
// window, so the form draws straight into it, and hands it back untouched at the end.
//
// Only exposure and structure events are selected on it, never input: the owner may hold
// the button-press selection, which only one client can have, and its input is its own.
// A size change of the window arrives as ConfigureNotify and resizes the form. When the
// owner destroys the window, the form's windows inside it go too: FLTK is given windows of
// ours in their place, so that its drawing and its destroying at hide find windows that
// exist, and the form is asked to close. A drawing request that reaches the server after
// the window went, before its DestroyNotify is read, fails with BadWindow or BadDrawable:
// such errors about our windows inside a lent window are expected and ignored by the
// driver's error handler (Xlib's default one would end the process on them), every other
// error is handled as before.

#include "framework/x11/driver.h"

// Fl_X, FLTK's record of a window's X window, is declared only for FLTK's internals.
#define FL_INTERNALS 1
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <set>

namespace quba::detail {

namespace {

// An unmapped window of ours with the visual FLTK draws with.
Window StandIn() {
  XSetWindowAttributes a{};
  a.colormap = fl_colormap;
  a.border_pixel = 0;
  return XCreateWindow(fl_display, RootWindow(fl_display, fl_screen), 0, 0, 1, 1, 0,
                       fl_visual->depth, InputOutput, fl_visual->visual, CWColormap | CWBorderPixel,
                       &a);
}

}  // namespace

bool X11Driver::InsideAdopted(XID id) const {
  if (goneWithHost.count(id)) return true;
  for (Fl_X* x = Fl_X::first; x; x = x->next) {
    if (x->xid != id) continue;
    for (Fl_Window* a : adopted)
      if (x->w == a || a->contains(x->w)) return true;
  }
  return false;
}

bool X11Driver::AdoptWindow(Fl_Window* w, NativeWindow host) {
  WindowState state;
  if (!fl_display || w->shown() || !QueryWindow(host, &state)) return false;
  XSelectInput(fl_display, Window(host), ExposureMask | StructureNotifyMask);
  w->resize(state.bounds.left, state.bounds.top, state.bounds.right - state.bounds.left,
            state.bounds.bottom - state.bounds.top);
  Fl_X* x = Fl_X::set_xid(w, Window(host));
  x->wait_for_expose = 0;  // the window is on the screen already: draw at once
  w->set_visible();
  // As FLTK does for a window it makes: its subwindows appear with it.
  const int event = Fl::e_number;
  w->handle(Fl::e_number = FL_SHOW);
  Fl::e_number = event;
  w->redraw();
  adopted.insert(w);
  return true;
}

void X11Driver::ReleaseAdopted(Fl_Window* w) {
  Fl_X* x = Fl_X::i(w);
  if (!x || !fl_display || !adopted.erase(w)) return;
  XSelectInput(fl_display, x->xid, NoEventMask);
  // FLTK destroys the X window of a window it hides: give it one of ours to destroy.
  x->xid = XCreateWindow(fl_display, RootWindow(fl_display, fl_screen), 0, 0, 1, 1, 0, 0, InputOnly,
                         CopyFromParent, 0, nullptr);
  XFlush(fl_display);
}

void X11Driver::HostDestroyed(NativeWindow host) {
  Fl_Window* w = fl_find(Window(host));
  if (!w || !adopted.erase(w)) return;
  for (Fl_X* x = Fl_X::first; x; x = x->next) {
    if (x->w != w && !w->contains(x->w)) continue;
    goneWithHost.insert(x->xid);
    x->xid = StandIn();
  }
  XFlush(fl_display);
  AdoptedHostGone(w);
}

}  // namespace quba::detail
