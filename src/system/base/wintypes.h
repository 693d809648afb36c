// Scalar types with the sizes and meanings the program's design uses for them.
// Everything above src/system speaks in these; nothing here knows the host system.
#pragma once

#include <cstdint>

namespace quba {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using LRESULT = std::intptr_t;
using MMRESULT = std::uint32_t;

// A window handle. On X11 it is the id of a window of ours or of another program;
// 0 is "no window".
using HWND = std::uintptr_t;

constexpr UINT WM_USER = 0x0400;

}  // namespace quba
