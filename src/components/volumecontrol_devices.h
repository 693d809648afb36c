// TVolumeControl's calls into the multimedia volume layer: which device of a kind has a
// volume control, and reading and writing its volume word. The component itself speaks in
// its own volume types; these speak in the layer's devices.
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
