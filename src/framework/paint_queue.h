// Private to the framework: the windows waiting for WM_PAINT.
#pragma once

#include "framework/controls.h"

namespace quba::detail {

void AddInvalid(TWinControl* c);
void RemoveInvalid(TWinControl* c);
// Sends WM_PAINT to every showing control waiting for it; true when one was painted.
bool PaintInvalid();
// Sends WM_PAINT to the control (painting it now) and, after the first form's paint,
// runs the application's OnFirstPaint.
void SendPaint(TWinControl* c);

}  // namespace quba::detail
