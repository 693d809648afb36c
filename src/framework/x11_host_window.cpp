// The display driver on X11, a form drawn inside a window of another program (the window
// a screen-saver daemon gives its hacks): FLTK takes that window as the form's own X
// window, so the form draws straight into it, and hands it back untouched at the end.
//
// Only exposure and structure events are selected on it, never input: the owner may hold
// the button-press selection, which only one client can have, and its input is its own.
// A size change of the window arrives as ConfigureNotify and resizes the form.

#include "framework/display_driver.h"

// Fl_X, FLTK's record of a window's X window, is declared only for FLTK's internals.
#define FL_INTERNALS 1
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace quba::detail::driver {

bool AdoptWindow(Fl_Window* w, NativeWindow host) {
  WindowState state;
  if (!fl_display || w->shown() || !QueryWindow(host, &state)) return false;
  XSelectInput(fl_display, Window(host), ExposureMask | StructureNotifyMask);
  w->resize(state.bounds.left, state.bounds.top, state.bounds.right - state.bounds.left,
            state.bounds.bottom - state.bounds.top);
  Fl_X* x = Fl_X::set_xid(w, Window(host));
  x->wait_for_expose = 0;  // the window is on the screen already: draw at once
  w->set_visible();
  w->redraw();
  return true;
}

void ReleaseAdopted(Fl_Window* w) {
  Fl_X* x = Fl_X::i(w);
  if (!x || !fl_display) return;
  XSelectInput(fl_display, x->xid, NoEventMask);
  // FLTK destroys the X window of a window it hides: give it one of ours to destroy.
  x->xid = XCreateWindow(fl_display, RootWindow(fl_display, fl_screen), 0, 0, 1, 1, 0, 0, InputOnly,
                         CopyFromParent, 0, nullptr);
  XFlush(fl_display);
}

}  // namespace quba::detail::driver
