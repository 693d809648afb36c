// Private to the framework: the window table, the posted-message queue and the pieces of
// the loop that several files share. Nothing outside src/framework includes this.
#pragma once

#include <functional>
#include <string>

#include "framework/controls.h"
#include "framework/messages.h"

namespace quba::detail {

// ---- Window table (messages.cpp) ------------------------------------------------------------
// A window of ours: a control's window, or an AllocateHWnd window (control == nullptr).
HWND RegisterWindow(TWinControl* control, std::function<void(TMessage&)> proc);
void UnregisterWindow(HWND handle);
// Records the X11 id that also names the window (0 removes it).
void SetWindowXid(HWND handle, unsigned long xid);
// Our id for a handle given as our id or as an X11 id; 0 when unknown.
HWND ResolveHandle(HWND handle);
TWinControl* ControlOf(HWND handle);

// Delivers a message to the window procedure as a window receives it: exceptions are caught
// and shown. Returns Result (0 for an unknown window).
LRESULT DeliverMessage(HWND handle, TMessage& m);

// Appends text and a newline to the file named by the environment variable; false when
// the variable is unset or empty (then nothing is written).
bool AppendToLogFromEnv(const char* variable, const std::string& text);

// ---- Posted messages ------------------------------------------------------------------------
bool HasPostedMessages();
// Dispatches one posted message; false when the queue was empty.
bool DispatchOnePosted();
bool IsGuiThread();
// Wakes the GUI thread's loop (any thread).
void WakeLoop();

// Called by our loop around its own Fl::wait, so the wake-up handler knows whether it runs
// inside our loop (then the loop dispatches) or inside a modal loop of someone else's (then
// the handler dispatches posted messages and paints itself).
struct OwnWaitScope {
  OwnWaitScope();
  ~OwnWaitScope();
  bool saved;
};
// Inside a callback from FLTK (a click, a timeout): any Fl::wait reached from here is not
// our loop's.
struct CallbackScope {
  CallbackScope();
  ~CallbackScope();
  bool saved;
};

// The shift state of the key message being delivered (set by the input layer).
TShiftState CurrentKeyShift();
void SetCurrentKeyShift(TShiftState s);

// ---- Painting (controls.cpp) ------------------------------------------------------------------
void AddInvalid(TWinControl* c);
void RemoveInvalid(TWinControl* c);
// Sends WM_PAINT to every showing control waiting for it; true when one was painted.
bool PaintInvalid();

// ---- Display (fltk_display.cpp) -------------------------------------------------------------
// Opens the X display (once) and installs the framework's X event handling; false without
// a display.
bool EnsureDisplay();
bool DisplayOpen();
// Makes FLTK thread-ready (once, on the GUI thread).
void EnsureThreads();
// The top-level X window holding the control's window, or the control's own X window.
unsigned long XidOf(TWinControl* c);
// Re-applies the cursor display count to a form window.
void ApplyCursor(TWinControl* form);
void TryGrab();
void ReleaseGrab();
// Activation tracking when top-level windows of ours that are not forms (dialogs) map or
// unmap.
void ForeignWindowMapped(bool mapped);

}  // namespace quba::detail

namespace quba::detail {
int CursorCount();
void SetCursorCount(int n);
bool SaverRunning();
void SetSaverRunning(bool on);
bool Grabbed();
}  // namespace quba::detail
