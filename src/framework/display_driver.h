// Private to the framework: the display driver, the one object that speaks the window
// system. The portable framework uses FLTK's portable interface (widgets, drawing, the
// event loop) and, for whatever that does not cover, the driver chosen at run time: the
// first driver of the table (display_driver.cpp) whose probe succeeds, or the one
// QUBA_DISPLAY_DRIVER names. Each driver lives in a folder of its own under
// src/framework/ (x11/); no other file includes a window system's headers.
//
// Windows are named two ways: by the Fl_Window of ours that shows them, and by their
// native id (NativeWindow), the driver's own number for a window, wide enough for any
// platform's handle. On X11 it is the X window id, which also names windows of other
// programs and travels between processes (command lines, messages).
//
// A driver tells what it can do (Capabilities): callers that need one of those ask before
// they rely on it. It keeps all it knows in the object (no file-scope state), and the
// framework's own bookkeeping of the display (display.cpp) lives there too (state).
//
// The driver reports what the window system tells it by calling the framework's
// functions at the end of this header (display.cpp implements them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/classes.h"
#include "system/base/secret_text.h"
#include "system/base/wintypes.h"

class Fl_Window;

namespace quba {
class TForm;
class TWinControl;
}  // namespace quba

namespace quba::gfx {
struct Surface;
}

namespace quba::detail {

using NativeWindow = std::uintptr_t;
// Every driver's native window ids are below this bound (on X11 resource ids have 29
// bits); the framework's own handles start above it, so the two kinds never meet.
inline constexpr NativeWindow kNativeIdBound = 0x40000000;

// What a driver can do; a caller that needs one asks (DisplayDriver::Has) first.
enum class DriverCap : unsigned {
  // Windows of other programs by native id: their state and place, drawing into them.
  kForeignWindows = 1u << 0,
  // A lent window of another program taken as a form's own (AdoptWindow).
  kAdoptWindow = 1u << 1,
  // The keyboard and the pointer taken from every other client (GrabInput).
  kGlobalGrabs = 1u << 2,
  // Messages to our windows from other processes (SendWindowMessage).
  kExternalMessages = 1u << 3,
  // The monitors the display is split into (Monitors, CoverOtherMonitors).
  kMonitors = 1u << 4,
  // Windows a window manager frames and places: dialogs, message boxes.
  kFramedWindows = 1u << 5,
};
constexpr unsigned operator|(DriverCap a, DriverCap b) { return unsigned(a) | unsigned(b); }
constexpr unsigned operator|(unsigned a, DriverCap b) { return a | unsigned(b); }

// The password prompt the host shows for its modules (module_host.h): the title, the
// user's name, one no-echo field per label, a line for messages, OK and Cancel, modal over
// `owner` (0: the screen), while the saver keeps its grabs.
struct PromptRequest {
  NativeWindow owner = 0;
  std::string title;
  std::string user;
  std::vector<std::string> labels;
};
// What a check of the typed texts gives back: done (the prompt closes, answered), or not
// (the messages are shown, the fields cleared, and the user may try again or cancel).
struct PromptReply {
  bool done = false;
  std::vector<std::string> messages;
};
// Runs on a thread of its own while the prompt keeps serving the program's loop; the
// fields are wiped when it returns.
using PromptCheck = std::function<PromptReply(std::vector<SecretText>& fields)>;
// Runs `check` on `fields` on a thread of its own, calling `serve` (which waits on the
// program's loop a little and serves it) until it returns; the fields are wiped after.
PromptReply RunPromptCheck(const PromptCheck& check, std::vector<SecretText>& fields,
                           const std::function<void()>& serve);
// The reply's messages, one a line.
std::string PromptMessageText(const PromptReply& reply);

// What a try to take the keyboard and the pointer came to (DisplayDriver::GrabInput).
enum class GrabResult { kHeld, kKeyboardHeldElsewhere, kPointerHeldElsewhere, kRefused };

struct ForeignSurfaces;  // foreign_windows.cpp

// The framework's bookkeeping of the display (display.cpp, foreign_windows.cpp,
// fltk_window.cpp, signals.cpp): the same whichever driver runs.
struct DisplayState {
  bool tried = false, open = false;
  int cursorCount = 0;  // ShowCursor's display count
  bool saverRunning = false;
  bool grabbed = false;
  // The window the grabs are held for; 0 with grabbed: the whole screen, until a form shows.
  NativeWindow grabWindow = 0;
  // Dialogs of ours that are no form, while on the screen, and the form active before them.
  std::set<NativeWindow> dialogs;
  TForm* lastActive = nullptr;
  std::function<void()> displayLost;  // SetDisplayLostHandler
  // The keyboard as the event dispatch sees it (fltk_window.cpp): the shift state of the
  // last key, and whether the key event being dispatched has reached a window procedure.
  std::uint64_t keyShift = 0;  // a TShiftState's bits
  bool keyDelivered = false;
  std::shared_ptr<ForeignSurfaces> foreignSurfaces;  // foreign_windows.cpp's surfaces of GetDC
};

class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;
  DisplayState state;

  // The driver's name in the table (QUBA_DISPLAY_DRIVER) and what it can do.
  virtual const char* Name() const = 0;
  virtual unsigned Capabilities() const = 0;
  bool Has(DriverCap c) const { return (Capabilities() & unsigned(c)) != 0; }

  // ---- The connection -------------------------------------------------------------------
  // Connects to the display (once; a display FLTK opened already is taken over) and starts
  // listening for messages from other processes and for windows mapping and unmapping.
  // False without a display.
  virtual bool Open() = 0;
  // The display's name as the environment gives it, or why there is none, for messages.
  virtual std::string DisplayName() const = 0;
  // Sends what is buffered for the display.
  virtual void Flush() = 0;
  // Sends what is buffered and waits until the display has carried it out.
  virtual void Sync() = 0;
  // Whether a window of that native id exists on the display (of any process).
  virtual bool WindowExists(NativeWindow w) = 0;

  // ---- Our windows ----------------------------------------------------------------------
  // The native id of a window of ours while it is shown, else 0.
  virtual NativeWindow NativeOf(Fl_Window* w) = 0;
  // Asks the window manager to keep a shown, managed window above the others (or no longer).
  virtual void SetKeepAbove(Fl_Window* w, bool above) = 0;
  // Gives a window of ours that FLTK does not give one (override-redirect) the window
  // class FLTK gives the others (on X11 WM_CLASS: Fl_Window::default_xclass(), then the
  // same with a capital first letter).
  virtual void SetWindowClass(NativeWindow w) = 0;
  // Hides the pointer while it is over the shown window, or shows it again.
  virtual void SetCursorHidden(Fl_Window* w, bool hidden) = 0;
  // Copies the rectangle (x, y, w, h) of the picture, already clipped to it, to the same
  // place of the current FLTK window (inside draw(), or after make_current()). False when
  // the display's pixel format needs a conversion: the caller then draws through FLTK.
  virtual bool DrawSurface(const gfx::Surface& s, int x, int y, int w, int h) = 0;
  // The same outside draw(): puts the rectangle of the picture into the shown window `w`
  // at once and sends it, for a window with nothing of FLTK's drawn over its picture.
  // False when the window is not shown or the pixel format needs a conversion.
  virtual bool PresentSurface(Fl_Window* w, const gfx::Surface& s, int x, int y, int width,
                              int height) = 0;

  // (kAdoptWindow) Makes window `host` of another program the native window of w (not yet
  // shown), sized and placed as host is: w then draws into host and gets its size changes,
  // never its input. False when host does not exist (w stays as it was).
  virtual bool AdoptWindow(Fl_Window* w, NativeWindow host) = 0;
  // Hands an adopted window back before w is hidden: host is neither unmapped nor destroyed.
  virtual void ReleaseAdopted(Fl_Window* w) = 0;

  // ---- The screen -----------------------------------------------------------------------
  // The main screen, whole.
  virtual TRect ScreenBounds() = 0;
  // The main screen without the panels the desktop keeps for itself.
  virtual TRect WorkArea() = 0;
  // The primary monitor's rectangle when the display is split into several monitors, else
  // the whole screen, panels included: the screen the program reports. Also answers from
  // DisplayConnected, before the toolkit has started on the connection.
  virtual TRect PrimaryScreen() = 0;
  // The monitors the display is split into, the primary one first (the first the display
  // lists when none is marked primary); empty when the display tells of no monitors.
  virtual std::vector<TRect> Monitors() = 0;
  // Covers every monitor but the primary one (the one holding the saver's form) with black
  // that takes no input of its own and hides the pointer, above every other window; false
  // removes the covers.
  virtual void CoverOtherMonitors(bool cover) = 0;

  // ---- Input ----------------------------------------------------------------------------
  // Takes the keyboard and the pointer for a shown window of ours, or for the whole screen
  // when w is 0 (before any window of ours is shown): both or neither. Taking them again
  // for another window moves them there. kKeyboardHeldElsewhere / kPointerHeldElsewhere:
  // another client holds it (the keyboard named first when both are); kRefused: for any
  // other reason (the window is not viewable).
  virtual GrabResult GrabInput(NativeWindow w) = 0;
  // Gives both back.
  virtual void ReleaseInput() = 0;

  // ---- The password prompt of the modules -------------------------------------------------
  // Shows the prompt and returns once `check` said done (true) or the user cancelled or no
  // prompt could be shown (false). Runs the program's loop meanwhile.
  virtual bool RunPrompt(const PromptRequest& request, const PromptCheck& check) = 0;

  // ---- Drivers that show our windows themselves ------------------------------------------
  // FLTK draws through X11 only. The driver of another window system shows the forms
  // itself (a form's picture with its windowed controls' pictures over it, on surfaces of
  // its own) and turns that system's input into window messages; FLTK keeps the widgets
  // and the event loop there, and opens no display.
  // Whether FLTK's windows, dialogs and text measuring reach this driver's display.
  virtual bool ToolkitDrawn() const { return true; }
  // Shows or hides the form's window itself; false when FLTK does it.
  virtual bool ShowForm(TForm* form, bool show) { return false; }
  // Whether the driver shows the form now.
  virtual bool ShowsForm(const TForm* form) const { return false; }
  // The rectangle (client coordinates) of a windowed control's picture changed: true when
  // the driver, which shows its form, puts it on the screen; false when FLTK does.
  virtual bool PresentControl(TWinControl* c, const TRect& r) { return false; }

  // ---- Other processes (kExternalMessages) -----------------------------------------------
  // Sends (message, wParam, lParam) to the window `target` of whichever process owns it,
  // from a connection of its own (any thread). False when the display cannot be reached or
  // the window does not exist.
  virtual bool SendWindowMessage(NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam) = 0;

  // ---- Windows of other programs (kForeignWindows) ---------------------------------------
  // Any window by its native id, another program's as well as ours. A window that does not
  // exist, or that goes away while it is used, is an answer (false, or nothing drawn) and
  // never an error that ends the program.
  struct WindowState {
    bool viewable = false;  // mapped, with every window above it up to the screen
    TRect bounds{};         // on the screen; right and bottom exclusive
  };
  // False when no window has the id any more (or there is no display); else its state.
  virtual bool QueryWindow(NativeWindow w, WindowState* state) = 0;
  // Copies the rectangle (x, y, w, h) of the picture, already clipped to it, to the same
  // place of window `target` (one QueryWindow'd before) and sends it. Nothing happens when
  // the window has gone or its pixel format is not one the driver can write.
  virtual void PutPicture(NativeWindow target, const gfx::Surface& s, int x, int y, int w,
                          int h) = 0;
  // Frees what the driver keeps for drawing into the window (a later PutPicture makes it anew).
  virtual void ReleaseWindow(NativeWindow w) = 0;
};

// ---- The table ------------------------------------------------------------------------------
struct DriverEntry {
  const char* name;
  // Whether the driver can serve here (cheap: the environment, at most a connection tried
  // and closed). `needs` are the capabilities the program asked for (SetDisplayNeeds).
  bool (*probe)(unsigned needs);
  std::unique_ptr<DisplayDriver> (*create)();
};
// The drivers in order of preference (display_driver.cpp).
const std::vector<DriverEntry>& DriverTable();
// The capabilities the program will need, told before the display is first used; a driver
// that lacks one is passed over (unless QUBA_DISPLAY_DRIVER names it).
void SetDisplayNeeds(unsigned needs);
// The driver in use, chosen on the first call: QUBA_DISPLAY_DRIVER's when set and known,
// else the first whose probe succeeds, else the last of the table (whose Open then fails
// and says why). Lives to the end of the process.
DisplayDriver& Driver();
// The name QUBA_DISPLAY_DRIVER gave that no driver has, for the message of a failed open;
// empty when none.
std::string UnknownDriverName();

// ---- Reported by the driver (on the GUI thread, from the event loop) -------------------------
// The connection is made and the toolkit's own start on it comes next (Open).
void DisplayConnected();
// Another process sent (msg, wParam, lParam) to the window `target`.
void ExternalMessageArrived(NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam);
// A window of this program appeared on the screen; `ours` is its Fl_Window when FLTK knows
// it, else nullptr.
void WindowMapped(Fl_Window* ours, NativeWindow w);
// The connection to the display broke; does not return (signals.cpp).
[[noreturn]] void DisplayLost();
// A window of this program left the screen or was destroyed (FLTK may have forgotten it
// by now).
void WindowUnmapped(NativeWindow w);
// The window of another program that `ours` was drawn inside was destroyed: its form
// closes, from the loop.
void AdoptedHostGone(Fl_Window* ours);

}  // namespace quba::detail
