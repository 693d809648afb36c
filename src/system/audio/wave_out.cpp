// waveOut*: the Windows calls over the engine's voices.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "system/audio/engine.h"
#include "system/audio/mmsystem.h"
#include "system/audio/wave_format.h"
#include "system/audio/wave_voice.h"
#include "system/base/message_poster.h"

namespace quba {
namespace {

using audio::Engine;
using audio::kFirstHandle;
using audio::WaveVoice;

// WAVE_MAPPER is a 32-bit all-ones value; the same -1 widened to a 64-bit handle or UINT_PTR is a
// different number, so both forms are accepted.
bool is_mapper(std::uintptr_t id) { return id == WAVE_MAPPER || id == std::uintptr_t(-1); }

// The map keeps ownership of the voice. Callers hold the engine lock from this lookup until their
// last use of the pointer, since waveOutClose erases the entry under that lock.
WaveVoice* find_voice(Engine& e, HWAVEOUT h) {
  auto it = e.wave_handles.find(reinterpret_cast<std::uintptr_t>(h));
  return it == e.wave_handles.end() ? nullptr : it->second.get();
}

// A volume or capability call names device 0, the mapper, or an open handle.
MMRESULT check_device(Engine& e, std::uintptr_t id) {
  // Open handles are matched first, so they pass without the sound card being asked for.
  if (e.wave_handles.count(id)) return MMSYSERR_NOERROR;
  // A large number that isn't in the map is reported as a bad handle, a small one as a bad device.
  // The mapper's all-ones ids are large too, hence the exception.
  if (id >= kFirstHandle && !is_mapper(id)) return MMSYSERR_INVALHANDLE;
  if ((id == 0 || is_mapper(id)) && e.has_sound_card()) return MMSYSERR_NOERROR;
  return MMSYSERR_BADDEVICEID;
}

// The flags sit in the caller's own header, so each access is atomic. A load followed by a store
// is still two steps; the functions below do both under the engine lock.
DWORD flags_of(WAVEHDR* h) { return std::atomic_ref<DWORD>(h->dwFlags).load(); }
void set_flags(WAVEHDR* h, DWORD f) { std::atomic_ref<DWORD>(h->dwFlags).store(f); }

}  // namespace

UINT waveOutGetNumDevs() {
  auto e = Engine::get();
  return e && e->has_sound_card() ? 1 : 0;
}

MMRESULT waveOutGetDevCapsA(UINT_PTR id, LPWAVEOUTCAPSA caps, UINT size) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_NODRIVER;
  std::lock_guard lock(e->mutex());
  if (MMRESULT r = check_device(*e, id); r != MMSYSERR_NOERROR) return r;
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  // Zeroed first, so the name stays terminated: strncpy below copies at most one byte less than
  // the field holds.
  WAVEOUTCAPSA c{};
  c.wMid = 0xFFFF;  // no registered manufacturer
  c.wPid = 0xFFFF;
  c.vDriverVersion = 0x0100;
  std::strncpy(c.szPname, is_mapper(id) ? "Sound Mapper" : "Quba Wave Out", sizeof c.szPname - 1);
  c.dwFormats = 0x00000FFF;  // every 11/22/44 kHz 8/16-bit mono/stereo format
  c.wChannels = 2;
  c.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
  // A caller with a smaller structure gets only the leading `size` bytes, and size 0 writes
  // nothing.
  std::memcpy(caps, &c, std::min<size_t>(size, sizeof c));
  return MMSYSERR_NOERROR;
}

// The handle may also be a device id cast to HWAVEOUT, such as 0 or the mapper; check_device is
// passed along to settle which.
MMRESULT waveOutGetVolume(HWAVEOUT h, LPDWORD volume) {
  return audio::read_volume(reinterpret_cast<std::uintptr_t>(h), &check_device, audio::VolumeId::WaveOut,
                            volume);
}

MMRESULT waveOutSetVolume(HWAVEOUT h, DWORD volume) {
  return audio::write_volume(reinterpret_cast<std::uintptr_t>(h), &check_device, audio::VolumeId::WaveOut,
                             volume);
}

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_NODRIVER;
  if (device != 0 && device != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  // Without a sound card, device 0 does not exist, while the mapper exists but finds no driver.
  if (!e->has_sound_card()) return device == 0 ? MMSYSERR_BADDEVICEID : MMSYSERR_NODRIVER;
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  // Only window messages or no callback at all are supported; function, thread and event callbacks
  // are refused.
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW) return MMSYSERR_NOTSUPPORTED;
  const auto source = audio::parse_wave_format(format);
  if (!source) return WAVERR_BADFORMAT;
  // A query ends here: device, callback kind and format have been checked, no voice is made, and
  // `phwo` may be null.
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (phwo == nullptr) return MMSYSERR_INVALPARAM;

  std::lock_guard lock(e->mutex());
  // The counter only moves forward here, so a closed handle isn't given to the next voice and a
  // stale one fails the lookup.
  const std::uintptr_t handle = e->next_handle++;
  const HWND window = kind == CALLBACK_WINDOW ? HWND(callback) : 0;
  e->wave_handles[handle] = std::make_unique<WaveVoice>(*e, handle, *source, window);
  *phwo = reinterpret_cast<HWAVEOUT>(handle);
  // Posted after the handle is in the map and in *phwo, so a window thread reacting at once finds
  // both set.
  if (window != 0) post_window_message(window, MM_WOM_OPEN, WPARAM(handle), 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(e->mutex());
  WaveVoice* voice = find_voice(*e, hwo);
  if (voice == nullptr) return MMSYSERR_INVALHANDLE;
  // Closing is refused while buffers are queued, and the voice stays open.
  if (voice->has_queued()) return WAVERR_STILLPLAYING;
  // Copied out now because the erase below destroys the voice.
  const HWND window = voice->window();
  e->wave_handles.erase(reinterpret_cast<std::uintptr_t>(hwo));
  if (window != 0) {
    post_window_message(window, MM_WOM_CLOSE, WPARAM(reinterpret_cast<std::uintptr_t>(hwo)), 0);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR header, UINT size) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(e->mutex());
  if (find_voice(*e, hwo) == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // A null data pointer is accepted only with a length of zero.
  if (header->lpData == nullptr && header->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
  const DWORD f = flags_of(header);
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Preparing only sets a flag bit, so repeating it is harmless: flags 0 become WHDR_PREPARED, and
  // other bits are kept.
  set_flags(header, f | WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR header, UINT size) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(e->mutex());
  if (find_voice(*e, hwo) == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  const DWORD f = flags_of(header);
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Clears just the prepared bit; a header that was never prepared also succeeds.
  set_flags(header, f & ~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR header, UINT size) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(e->mutex());
  WaveVoice* voice = find_voice(*e, hwo);
  if (voice == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  const DWORD f = flags_of(header);
  if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  // Stops one header from being queued a second time while the voice still has it.
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  voice->write(header);
  return MMSYSERR_NOERROR;
}

namespace {

// Runs `action` with the engine lock held, so the voice can't be closed midway. Whatever the
// action does, the result is MMSYSERR_NOERROR once the handle is found.
template <typename Action>
MMRESULT with_voice(HWAVEOUT hwo, Action action) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(e->mutex());
  WaveVoice* voice = find_voice(*e, hwo);
  if (voice == nullptr) return MMSYSERR_INVALHANDLE;
  action(*voice);
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT waveOutPause(HWAVEOUT hwo) {
  return with_voice(hwo, [](WaveVoice& v) { v.pause(); });
}

// The voice's state isn't checked here, so restarting one that was never paused also reports
// success.
MMRESULT waveOutRestart(HWAVEOUT hwo) {
  return with_voice(hwo, [](WaveVoice& v) { v.restart(); });
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  return with_voice(hwo, [](WaveVoice& v) { v.reset(); });
}

}  // namespace quba
