// midiOut*: the synthesizer as MIDI-out device 0; aux*: the four auxiliary volume controls.
#include <algorithm>
#include <cstring>

#include "system/audio/engine.h"
#include "system/audio/mmsystem.h"
#include "system/audio/synth.h"
#include "system/base/message_poster.h"

namespace quba {
namespace {

using audio::Engine;

// Where pointers are wider than UINT, a 32-bit -1 and a pointer-sized -1 are different numbers;
// callers may pass either, so both count as the mapper.
bool is_mapper(std::uintptr_t id) { return id == MIDI_MAPPER || id == std::uintptr_t(-1); }

// Finding a soundfont is enough for the device to be listed; whether it loads only shows in
// midiOutOpen.
bool have_device() { return audio::find_soundfont().has_value(); }

// Takes an open handle, device 0 or the mapper. The engine lock must be held, since the handle
// table is read. With no handles open, 0x10005 gives MMSYSERR_INVALHANDLE and 3 gives
// MMSYSERR_BADDEVICEID, as does 0 when there is no soundfont.
MMRESULT check_device(Engine& e, std::uintptr_t id) {
  if (e.midi_handles.count(id)) return MMSYSERR_NOERROR;
  // The mapper's values lie above kFirstHandle too, so without the exception they would be refused
  // as closed handles.
  if (id >= audio::kFirstHandle && !is_mapper(id)) return MMSYSERR_INVALHANDLE;
  if ((id == 0 || is_mapper(id)) && have_device()) return MMSYSERR_NOERROR;
  return MMSYSERR_BADDEVICEID;
}

}  // namespace

UINT midiOutGetNumDevs() { return have_device() ? 1 : 0; }

MMRESULT midiOutGetDevCapsA(UINT_PTR id, LPMIDIOUTCAPSA caps, UINT size) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_NODRIVER;
  std::lock_guard lock(e->mutex());
  if (MMRESULT r = check_device(*e, id); r != MMSYSERR_NOERROR) return r;
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  MIDIOUTCAPSA c{};
  c.wMid = 0xFFFF;
  c.wPid = 0xFFFF;
  c.vDriverVersion = 0x0100;
  std::strncpy(c.szPname, is_mapper(id) ? "MIDI Mapper" : "Quba Software Synth", sizeof c.szPname - 1);
  c.wTechnology = is_mapper(id) ? MOD_MAPPER : MOD_SWSYNTH;
  c.wVoices = 256;
  c.wNotes = 256;
  c.wChannelMask = 0xFFFF;
  c.dwSupport = MIDICAPS_VOLUME | MIDICAPS_LRVOLUME;
  // A caller with a shorter structure gets only the leading fields; with a longer one, the bytes
  // past ours stay as they were.
  std::memcpy(caps, &c, std::min<size_t>(size, sizeof c));
  return MMSYSERR_NOERROR;
}

// The volume belongs to the device: device 0, the mapper and every open handle read and write the
// same word.
MMRESULT midiOutGetVolume(HMIDIOUT h, LPDWORD volume) {
  return audio::read_volume(reinterpret_cast<std::uintptr_t>(h), &check_device, audio::VolumeId::MidiOut,
                            volume);
}

MMRESULT midiOutSetVolume(HMIDIOUT h, DWORD volume) {
  return audio::write_volume(reinterpret_cast<std::uintptr_t>(h), &check_device, audio::VolumeId::MidiOut,
                             volume);
}

MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_NODRIVER;
  if (device != 0 && device != MIDI_MAPPER) return MMSYSERR_BADDEVICEID;
  if (phmo == nullptr) return MMSYSERR_INVALPARAM;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW) return MMSYSERR_NOTSUPPORTED;
  // Without a soundfont number 0 names no device, while the mapper is a valid id with nothing to
  // map to, hence the two codes.
  if (!have_device()) return device == 0 ? MMSYSERR_BADDEVICEID : MIDIERR_NODEVICE;
  // Must come before the lock below: a first call may load the soundfont, or wait for a thread
  // that needs the engine lock to finish loading it.
  if (e->synth() == nullptr) return MMSYSERR_NODRIVER;  // the soundfont would not load
  std::lock_guard lock(e->mutex());
  const std::uintptr_t handle = e->next_handle++;
  const HWND window = kind == CALLBACK_WINDOW ? HWND(callback) : 0;
  e->midi_handles[handle] = window;
  *phmo = reinterpret_cast<HMIDIOUT>(handle);
  if (window != 0) post_window_message(window, MM_MOM_OPEN, WPARAM(handle), 0);
  return MMSYSERR_NOERROR;
}

// Only the handle goes: the synthesizer stays loaded for other handles and later opens.
MMRESULT midiOutClose(HMIDIOUT hmo) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(e->mutex());
  const auto id = reinterpret_cast<std::uintptr_t>(hmo);
  auto it = e->midi_handles.find(id);
  if (it == e->midi_handles.end()) return MMSYSERR_INVALHANDLE;
  const HWND window = it->second;
  e->midi_handles.erase(it);
  if (window != 0) post_window_message(window, MM_MOM_CLOSE, WPARAM(id), 0);
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT hmo, DWORD message) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(e->mutex());
  if (!e->midi_handles.count(reinterpret_cast<std::uintptr_t>(hmo))) return MMSYSERR_INVALHANDLE;
  // A handle in the table proves that midiOutOpen got a synthesizer, so synth() is not null here
  // and returns at once; its own locking is fine because the engine's mutex is recursive.
  e->synth()->short_message(message);
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT hmo) {
  auto e = Engine::get();
  if (!e) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(e->mutex());
  if (!e->midi_handles.count(reinterpret_cast<std::uintptr_t>(hmo))) return MMSYSERR_INVALHANDLE;
  // All handles share one synthesizer, so this also reaches notes started through another handle.
  e->synth()->all_notes_off();
  return MMSYSERR_NOERROR;
}

// ---- Auxiliary devices --------------------------------------------------------------

namespace {

constexpr UINT kAuxCount = 4;
// Indexed by auxiliary device number, like kAuxName: the two arrays must keep the same order.
constexpr audio::VolumeId kAuxVolume[kAuxCount] = {audio::VolumeId::AuxLine, audio::VolumeId::AuxCd,
                                                   audio::VolumeId::AuxSynth,
                                                   audio::VolumeId::AuxSpeaker};
constexpr const char* kAuxName[kAuxCount] = {"Line In", "CD Audio", "Synthesizer", "PC Speaker"};

}  // namespace

UINT auxGetNumDevs() { return kAuxCount; }

MMRESULT auxGetDevCapsA(UINT_PTR id, LPAUXCAPSA caps, UINT size) {
  // The id is unsigned, so a -1 fails here as well, before it can index the tables.
  if (id >= kAuxCount) return MMSYSERR_BADDEVICEID;
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  AUXCAPSA c{};
  c.wMid = 0xFFFF;
  c.wPid = 0xFFFF;
  c.vDriverVersion = 0x0100;
  std::strncpy(c.szPname, kAuxName[id], sizeof c.szPname - 1);
  c.wTechnology = id == AUX_CDAUDIO ? AUXCAPS_CDAUDIO : AUXCAPS_AUXIN;
  c.dwSupport = AUXCAPS_VOLUME | AUXCAPS_LRVOLUME;
  std::memcpy(caps, &c, std::min<size_t>(size, sizeof c));
  return MMSYSERR_NOERROR;
}

MMRESULT auxGetVolume(UINT id, LPDWORD volume) {
  if (id >= kAuxCount) return MMSYSERR_BADDEVICEID;
  if (volume == nullptr) return MMSYSERR_INVALPARAM;
  auto e = Engine::get();
  if (!e) return MMSYSERR_NODRIVER;
  *volume = e->volumes().get(kAuxVolume[id]);  // not under the engine lock: see read_volume
  return MMSYSERR_NOERROR;
}

// The mixer uses the new word from its next block. For the synthesizer's control it multiplies
// with the MIDI-out volume: 0x80008000 in both gives about 0.5 * 0.5 = 0.25 on each channel.
MMRESULT auxSetVolume(UINT id, DWORD volume) {
  if (id >= kAuxCount) return MMSYSERR_BADDEVICEID;
  auto e = Engine::get();
  if (!e) return MMSYSERR_NODRIVER;
  e->volumes().set(kAuxVolume[id], volume);  // not under the engine lock: see write_volume
  return MMSYSERR_NOERROR;
}

}  // namespace quba
