// Resources of a module, looked up by type and name as Windows does.
//
// The executable's resources are the table that the build packs from resources/quba.rc
// and links into it (see tools/rc). Types and names are matched without regard to case;
// numbered ones are given with MAKEINTRESOURCEA (or as the text "#<n>"). A BITMAP
// resource holds, as on Windows, the bitmap file without its 14-byte file header: the
// BITMAPINFOHEADER, the colour table and the pixels.
//
// Lifetimes: resource data lives as long as its module; LockResource gives a pointer
// into it; UnlockResource and FreeResource have nothing to release.
#pragma once

#include <cstdint>

#include "system/base/wintypes.h"
#include "system/kernel/kernel.h"

namespace quba {

using HRSRC = const void*;
using HGLOBAL = const void*;

inline LPCSTR MAKEINTRESOURCEA(WORD id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }

inline const LPCSTR RT_BITMAP = MAKEINTRESOURCEA(2);
inline const LPCSTR RT_RCDATA = MAKEINTRESOURCEA(10);
inline const LPCSTR RT_VERSION = MAKEINTRESOURCEA(16);

// `module`: 0 or GetModuleHandleA(nullptr) for the executable, or a LoadLibraryA handle
// of a module carrying a table of its own. nullptr when not found (GetLastError tells).
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL loaded);
// Nothing to undo; return FALSE as Windows does.
BOOL UnlockResource(HGLOBAL loaded);
BOOL FreeResource(HGLOBAL loaded);

}  // namespace quba
