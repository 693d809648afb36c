/*
 * Finds a wave-out or MIDI-out device with volume control and reads or sets the volume of a device
 * by kind and number. FindWithVolume supplies the number that GetVolume and SetVolume then take
 * with the same kind. Nothing is remembered between calls, so the caller keeps kind and number
 * together.
 */
#include "components/volumecontrol_devices.h"

#include <cstdint>

#include "system/audio/mmsystem.h"

namespace quba::volume_devices {
namespace {

// A device number where the calls take a handle (the layer accepts one there).
template <typename Handle>
Handle AsHandle(DWORD id) {
  // Widened to pointer size first, since a DWORD has 32 bits and a handle may have 64.
  return reinterpret_cast<Handle>(std::uintptr_t(id));
}

}  // namespace

bool FindWithVolume(TKind kind, DWORD& id) {
  if (kind == TKind::kWaveOut) {
    const UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
      WAVEOUTCAPSA caps{};
      // An unreadable device is skipped rather than ending the search, so a later one can still be
      // chosen.
      if (waveOutGetDevCapsA(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
      if (caps.dwSupport & WAVECAPS_VOLUME) {
        id = i;
        return true;
      }
    }
  } else if (kind == TKind::kMidiOut) {
    const UINT count = midiOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
      MIDIOUTCAPSA caps{};
      if (midiOutGetDevCapsA(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
      if (caps.dwSupport & MIDICAPS_VOLUME) {
        id = i;
        return true;
      }
    }
  }
  // Also the answer for kAux, which is not searched; `id` keeps its old value.
  return false;
}

bool GetVolume(TKind kind, DWORD id, DWORD& word) {
  DWORD w = 0;
  MMRESULT r;
  switch (kind) {
    case TKind::kWaveOut: r = waveOutGetVolume(AsHandle<HWAVEOUT>(id), &w); break;
    case TKind::kMidiOut: r = midiOutGetVolume(AsHandle<HMIDIOUT>(id), &w); break;
    // kAux lands here; its call takes the plain number, so no handle cast is needed.
    default: r = auxGetVolume(id, &w); break;
  }
  if (r != MMSYSERR_NOERROR) return false;
  word = w;
  return true;
}

void SetVolume(TKind kind, DWORD id, DWORD word) {
  switch (kind) {
    case TKind::kWaveOut: waveOutSetVolume(AsHandle<HWAVEOUT>(id), word); break;
    case TKind::kMidiOut: midiOutSetVolume(AsHandle<HMIDIOUT>(id), word); break;
    default: auxSetVolume(id, word); break;
  }
}

}  // namespace quba::volume_devices
