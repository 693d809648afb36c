// The X11 driver's entry in the display driver table (display_driver.cpp), without any of
// the window system's headers.
#pragma once

#include "framework/display_driver.h"

namespace quba::detail {

extern const DriverEntry kX11DriverEntry;

}  // namespace quba::detail
