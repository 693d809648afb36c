// Private to the framework: the display driver, the one place that speaks the window
// system. The rest of the framework uses FLTK's portable interface (windows, widgets,
// drawing, the event loop) and, for whatever FLTK does not cover portably, the calls
// below. The driver linked in is x11_display_driver.cpp (Xlib and FLTK's X11 layer);
// no other file of the framework includes a window system's headers.
//
// Windows are named two ways: by the Fl_Window of ours that shows them, and by their
// native id (NativeWindow), the window system's own number for a window, which also names
// windows of other programs and travels between processes (command lines, messages).
//
// The driver reports what the window system tells it by calling the framework's
// functions at the end of this header (display.cpp implements them).
#pragma once

#include <string>
#include <vector>

#include "framework/classes.h"
#include "system/base/wintypes.h"

class Fl_Window;

namespace quba::gfx {
struct Surface;
}

namespace quba::detail::driver {

using NativeWindow = unsigned long;

// ---- The connection -------------------------------------------------------------------------
// Connects to the display named by the environment (once; a display FLTK opened already is
// taken over) and starts listening for messages from other processes and for windows
// mapping and unmapping. False without a display.
bool Open();
// The display's name as the environment gives it, or why there is none, for messages.
std::string DisplayName();
// Sends what is buffered for the display.
void Flush();
// Sends what is buffered and waits until the display has carried it out.
void Sync();
// The connection itself (an Xlib Display*), for the modules the program loads; nullptr
// before Open succeeded.
void* Connection();
// Whether a window of that native id exists on the display (of any process).
bool WindowExists(NativeWindow w);
// Every native window id is below this bound; the framework's own handles start above it,
// so the two kinds never meet.
NativeWindow NativeIdBound();

// ---- Our windows ----------------------------------------------------------------------------
// The native id of a window of ours while it is shown, else 0.
NativeWindow NativeOf(Fl_Window* w);
// Asks the window manager to keep a shown, managed window above the others (or no longer).
void SetKeepAbove(Fl_Window* w, bool above);
// Gives a window of ours that FLTK does not give one (override-redirect) the window
// class FLTK gives the others (WM_CLASS: Fl_Window::default_xclass(), then the same
// with a capital first letter).
void SetWindowClass(NativeWindow w);
// Hides the pointer while it is over the shown window, or shows it again.
void SetCursorHidden(Fl_Window* w, bool hidden);
// Copies the rectangle (x, y, w, h) of the picture, already clipped to it, to the same
// place of the current FLTK window (inside draw(), or after make_current()). False when
// the display's pixel format needs a conversion: the caller then draws through FLTK.
bool DrawSurface(const gfx::Surface& s, int x, int y, int w, int h);
// The same outside draw(): puts the rectangle of the picture into the shown window `w` at
// once and sends it, for a window with nothing of FLTK's drawn over its picture. False when
// the window is not shown or the pixel format needs a conversion.
bool PresentSurface(Fl_Window* w, const gfx::Surface& s, int x, int y, int width, int height);

// Makes window `host` of another program the X window of w (not yet shown), sized and
// placed as host is: w then draws into host and gets its size changes, never its input.
// False when host does not exist (w stays as it was).
bool AdoptWindow(Fl_Window* w, NativeWindow host);
// Hands an adopted window back before w is hidden: host is neither unmapped nor destroyed.
void ReleaseAdopted(Fl_Window* w);
// The window `host` was destroyed (a DestroyNotify about it): when it was lent to one of
// ours, that window and its subwindows draw into windows of ours from now on, and
// AdoptedHostGone reports it.
void HostDestroyed(NativeWindow host);

// ---- The screen -----------------------------------------------------------------------------
// The main screen, whole.
TRect ScreenBounds();
// The main screen without the panels the desktop keeps for itself.
TRect WorkArea();
// The primary monitor's rectangle when the display is split into several monitors, else
// the whole screen, panels included: the screen the program reports. On `connection` (an
// Xlib Display*), which may be one that FLTK has not taken over yet.
TRect PrimaryScreen(void* connection);
// The monitors the display is split into, the primary one first (the first the display
// lists when none is marked primary); empty when the display tells of no monitors.
std::vector<TRect> Monitors();
// Covers each rectangle with a black window of ours, above the others, that takes no input
// of its own and hides the pointer; replaces the covers shown before, an empty list removes
// them.
void SetCovers(const std::vector<TRect>& rects);

// ---- Input ----------------------------------------------------------------------------------
enum class GrabResult { kHeld, kKeyboardHeldElsewhere, kPointerHeldElsewhere, kRefused };
// Takes the keyboard and the pointer for a shown window of ours, or for the whole screen
// when w is 0 (before any window of ours is shown): both or neither. Taking them again
// for another window moves them there. kKeyboardHeldElsewhere / kPointerHeldElsewhere:
// another client holds it (the keyboard named first when both are); kRefused: for any
// other reason (the window is not viewable).
GrabResult GrabInput(NativeWindow w);
// Gives both back.
void ReleaseInput();

// ---- Other processes ------------------------------------------------------------------------
// Sends (message, wParam, lParam) to the window `target` of whichever process owns it,
// from a connection of its own (any thread). False when the display cannot be reached or
// the window does not exist.
bool SendWindowMessage(NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Windows of other programs --------------------------------------------------------------
// Any window by its native id, another program's as well as ours. A window that does not
// exist, or that goes away while it is used, is an answer (false, or nothing drawn) and
// never an error that ends the program: the driver takes the window system's errors about
// the windows it was asked about, and leaves every other error to the usual handling.
struct WindowState {
  bool viewable = false;  // mapped, with every window above it up to the screen
  TRect bounds{};         // on the screen; right and bottom exclusive
};
// False when no window has the id any more (or there is no display); else its state.
bool QueryWindow(NativeWindow w, WindowState* state);
// Copies the rectangle (x, y, w, h) of the picture, already clipped to it, to the same
// place of window `target` (one QueryWindow'd before) and sends it. Nothing happens when
// the window has gone or its pixel format is not one the driver can write.
void PutPicture(NativeWindow target, const gfx::Surface& s, int x, int y, int w, int h);
// Frees what the driver keeps for drawing into the window (a later PutPicture makes it anew).
void ReleaseWindow(NativeWindow w);

}  // namespace quba::detail::driver

namespace quba::detail {

// ---- Reported by the driver (on the GUI thread, from the event loop) -------------------------
// The connection (an Xlib Display*) is made and FLTK's own start on it comes next (Open).
void DisplayConnected(void* connection);
// Another process sent (msg, wParam, lParam) to the window `target`.
void ExternalMessageArrived(driver::NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam);
// A window of this program appeared on the screen; `ours` is its Fl_Window when FLTK knows
// it, else nullptr.
void WindowMapped(Fl_Window* ours, driver::NativeWindow w);
// The connection to the display broke; does not return (signals.cpp).
[[noreturn]] void DisplayLost();
// A window of this program left the screen or was destroyed (FLTK may have forgotten it
// by now).
void WindowUnmapped(driver::NativeWindow w);
// The window of another program that `ours` was drawn inside was destroyed: its form
// closes, from the loop.
void AdoptedHostGone(Fl_Window* ours);

}  // namespace quba::detail
