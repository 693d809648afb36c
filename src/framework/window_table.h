// Private to the framework: the window table. Every window of ours (a control's window or
// an AllocateHWnd window) has a handle, unique in the process and stable for the window's
// life, and a window procedure; a shown window is also found by its native id.
#pragma once

#include <functional>

#include "framework/controls.h"
#include "framework/display_driver.h"
#include "framework/messages.h"

namespace quba::detail {

// A window of ours: a control's window, or an AllocateHWnd window (control == nullptr).
HWND RegisterWindow(TWinControl* control, std::function<void(TMessage&)> proc);
void UnregisterWindow(HWND handle);
// Records the native id that also names the window (0 removes it).
void SetNativeWindow(HWND handle, NativeWindow native);
// Our handle for a window given by our handle or by its native id; 0 when unknown.
HWND ResolveHandle(HWND handle);
TWinControl* ControlOf(HWND handle);

// Delivers a message to the window procedure as a window receives it: exceptions are caught
// and shown. Returns Result (0 for an unknown window).
LRESULT DeliverMessage(HWND handle, TMessage& m);

}  // namespace quba::detail
