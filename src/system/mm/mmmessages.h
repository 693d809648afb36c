// Window messages that the multimedia services post to the program's windows: one
// definition, seen alike by the services and by the class library that dispatches them.
#pragma once

#include "system/base/wintypes.h"

namespace quba {

constexpr UINT MM_MCINOTIFY = 0x03B9;  // an MCI command with the notify flag has ended
constexpr UINT MM_WOM_OPEN = 0x03BB;   // wave-out device opened
constexpr UINT MM_WOM_CLOSE = 0x03BC;  // wave-out device closed
constexpr UINT MM_WOM_DONE = 0x03BD;   // wave-out buffer handed back; lParam is the WAVEHDR
constexpr UINT MM_MOM_OPEN = 0x03C7;   // MIDI-out device opened
constexpr UINT MM_MOM_CLOSE = 0x03C8;  // MIDI-out device closed
constexpr UINT MM_MOM_DONE = 0x03C9;   // MIDI-out long message done

}  // namespace quba
