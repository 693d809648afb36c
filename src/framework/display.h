// Private to the framework: the display as the framework sees it (display.cpp, on top of
// the display driver): opening it once, the native ids of our windows, the cursor's
// display count, the input grabs of a running screen saver, and the activation while a
// dialog that is no form is on the screen.
#pragma once

#include "framework/controls.h"
#include "framework/display_driver.h"

namespace quba::detail {

// Opens the display (once) and installs the framework's event handling; false without a
// display.
bool EnsureDisplay();
bool DisplayOpen();
// The display is open and FLTK draws on it (its dialogs, its text measuring, its readiness
// test): not so under a driver that shows our windows itself.
bool ToolkitDisplay();
// Whether a window of ours is on the screen: shown by FLTK, or a form's window (or one of
// its windowed controls' while the control is visible) that the driver shows itself.
bool WindowShown(Fl_Window* w);
// Makes FLTK thread-ready (once, on the GUI thread).
void EnsureThreads();
// The native id of the control's own window, or of the nearest window holding the control;
// 0 while that window is not shown.
NativeWindow NativeWindowOf(TWinControl* c);
// Re-applies the cursor display count to a form window.
void ApplyCursor(TWinControl* form);
int CursorCount();
void SetCursorCount(int n);
// The screen-saver-running flag and the grabs it asks for.
bool SaverRunning();
void SetSaverRunning(bool on);
// Takes the grabs for the saver's topmost shown form (or moves them there from the whole
// screen); retried from the loop while another client holds them.
void TryGrab();
// Takes the grabs for the whole screen now, before any form shows (one try).
GrabResult GrabScreen();
void ReleaseGrab();
bool Grabbed();

}  // namespace quba::detail
