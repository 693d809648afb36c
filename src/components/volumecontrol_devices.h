// TVolumeControl's calls into the multimedia volume layer, in a file of their own: the
// layer's header and the framework's message header both name the wave-out callback
// messages, so the two are not included together.
#pragma once

#include "system/base/wintypes.h"

namespace quba::volume_devices {

// The kind of volume call a volume type uses.
enum class TKind { kWaveOut, kMidiOut, kAux };

// The lowest device number of that kind (wave-out or MIDI-out) whose capabilities report
// volume control; false when none does (or its capabilities cannot be read).
bool FindWithVolume(TKind kind, DWORD& id);
// The device's 32-bit volume word; false when the query fails (the word is then untouched).
bool GetVolume(TKind kind, DWORD id, DWORD& word);
void SetVolume(TKind kind, DWORD id, DWORD word);

}  // namespace quba::volume_devices
