// Private to the framework: the windows waiting for WM_PAINT.
#pragma once

#include "framework/controls.h"

namespace quba::detail {

void AddInvalid(TWinControl* c);
void RemoveInvalid(TWinControl* c);
// Sends WM_PAINT to every showing control waiting for it; true when one was painted.
bool PaintInvalid();

}  // namespace quba::detail
