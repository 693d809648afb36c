// The Wayland driver's entry in the display driver table (display_driver.cpp), without any
// of the window system's headers.
#pragma once

#include "framework/display_driver.h"

namespace quba::detail {

extern const DriverEntry kWaylandDriverEntry;

}  // namespace quba::detail
