// The multimedia audio calls of the program's platform: wave output, MIDI output, the
// auxiliary volume controls and the simple sound call, with the names, types, layouts and
// result codes the Windows multimedia layer gives them.
//
// How it is built (see README.md in this folder for the whole picture):
// - One output stream at 44.1 kHz stereo, opened on first use, feeds a mixer of our own.
//   Every open wave-out handle is a voice of that mixer with its own queue of buffers; the
//   MIDI-out device is a software synthesizer rendered into the same mixer.
// - Wave-out device 0 exists when the output stream opens (waveOutGetNumDevs() == 1); with
//   no sound output at all the count is 0, as on a machine without a sound card.
// - MIDI-out device 0 exists when a General MIDI soundfont is found.
// - Auxiliary devices: 0 line in, 1 CD audio, 2 synthesizer, 3 PC speaker.
// - Volumes are 32-bit words, left channel in the low 16 bits, right in the high 16 bits,
//   0 silent and 0xFFFF full, applied as linear per-channel gains. They persist per user
//   across processes, like a sound card's mixer. A device never set reports 0xFFFFFFFF.
// - A volume call takes a device number where a handle is expected (as the Windows layer
//   accepts); an open handle stands for its device. A number that names no device returns
//   MMSYSERR_BADDEVICEID and changes nothing; the output word is then left untouched.
//
// Every call may be made from any thread. Window callbacks (CALLBACK_WINDOW) are posted
// through quba::post_window_message; the poster must only queue the message, never call
// back into this layer on the spot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/base/wintypes.h"
#include "system/mm/mmmessages.h"
#include "system/mm/mmresult.h"
#include "system/mm/mmtypes.h"  // WAVEFORMATEX, WAVE_FORMAT_PCM

namespace quba {

using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using MMVERSION = UINT;

#pragma pack(push, 1)

#ifndef QUBA_HAVE_WAVEFORMATEXTENSIBLE
#define QUBA_HAVE_WAVEFORMATEXTENSIBLE 1
struct MMGUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
// WAVE_FORMAT_EXTENSIBLE: the format block followed by 22 bytes (cbSize >= 22).
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  WORD wValidBitsPerSample;
  DWORD dwChannelMask;  // SPEAKER_* bits, in the order the channels are interleaved
  MMGUID SubFormat;     // {format tag}-0000-0010-8000-00AA00389B71
};
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);
#endif

// A buffer of wave data and its state. Same fields and layout as Windows (48 bytes on a
// 64-bit build); pass sizeof(WAVEHDR) as the header size argument.
struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;  // WHDR_*
  DWORD dwLoops;
  WAVEHDR* lpNext;    // reserved for the device
  DWORD_PTR reserved;  // reserved for the device
};

struct WAVEOUTCAPSA {  // 52 bytes
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[32];
  DWORD dwFormats;   // WAVE_FORMAT_1M08 ...
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;   // WAVECAPS_*
};
static_assert(sizeof(WAVEOUTCAPSA) == 52);

struct MIDIOUTCAPSA {  // 52 bytes
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[32];
  WORD wTechnology;  // MOD_*
  WORD wVoices;
  WORD wNotes;
  WORD wChannelMask;
  DWORD dwSupport;   // MIDICAPS_*
};
static_assert(sizeof(MIDIOUTCAPSA) == 52);

struct AUXCAPSA {  // 48 bytes
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[32];
  WORD wTechnology;  // AUXCAPS_CDAUDIO or AUXCAPS_AUXIN
  WORD wReserved1;
  DWORD dwSupport;   // AUXCAPS_VOLUME | AUXCAPS_LRVOLUME
};
static_assert(sizeof(AUXCAPSA) == 48);

#pragma pack(pop)

using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
using LPWAVEHDR = WAVEHDR*;
using LPWAVEOUTCAPSA = WAVEOUTCAPSA*;
using LPMIDIOUTCAPSA = MIDIOUTCAPSA*;
using LPAUXCAPSA = AUXCAPSA*;

// Opaque handles. Values are ids, never pointers: a stale handle is refused with
// MMSYSERR_INVALHANDLE. Small values (below 0x10000) are taken as device numbers where a
// volume call allows one.
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
using LPHWAVEOUT = HWAVEOUT*;
struct HMIDIOUT__;
using HMIDIOUT = HMIDIOUT__*;
using LPHMIDIOUT = HMIDIOUT*;

// Results.
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT WAVERR_SYNC = 35;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
constexpr MMRESULT MIDIERR_NOMAP = 66;
constexpr MMRESULT MIDIERR_NOTREADY = 67;
constexpr MMRESULT MIDIERR_NODEVICE = 68;
constexpr MMRESULT MIDIERR_INVALIDSETUP = 69;
constexpr MMRESULT MIDIERR_BADOPENMODE = 70;

// Callback messages (CALLBACK_WINDOW): wParam the handle; for *_DONE lParam the header.

// Device ids and open flags.
constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);
constexpr UINT MIDI_MAPPER = static_cast<UINT>(-1);
constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
constexpr DWORD WAVE_ALLOWSYNC = 0x0002;
constexpr DWORD WAVE_MAPPED = 0x0004;
constexpr DWORD WAVE_FORMAT_DIRECT = 0x0008;
constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr DWORD CALLBACK_TASK = 0x00020000;
constexpr DWORD CALLBACK_THREAD = CALLBACK_TASK;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
constexpr DWORD CALLBACK_EVENT = 0x00050000;

// WAVEHDR flags.
constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
constexpr DWORD WHDR_ENDLOOP = 0x00000008;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

// Format tags.
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// WAVEOUTCAPSA.dwFormats (the standard 11/22/44 kHz, 8/16-bit, mono/stereo set).
constexpr DWORD WAVE_FORMAT_1M08 = 0x00000001;
constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800;

// Capability flags.
constexpr DWORD WAVECAPS_PITCH = 0x0001;
constexpr DWORD WAVECAPS_PLAYBACKRATE = 0x0002;
constexpr DWORD WAVECAPS_VOLUME = 0x0004;
constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
constexpr DWORD WAVECAPS_SYNC = 0x0010;
constexpr DWORD WAVECAPS_SAMPLEACCURATE = 0x0020;
constexpr DWORD MIDICAPS_VOLUME = 0x0001;
constexpr DWORD MIDICAPS_LRVOLUME = 0x0002;
constexpr DWORD MIDICAPS_CACHE = 0x0004;
constexpr DWORD MIDICAPS_STREAM = 0x0008;
constexpr WORD MOD_MIDIPORT = 1;
constexpr WORD MOD_SYNTH = 2;
constexpr WORD MOD_SQSYNTH = 3;
constexpr WORD MOD_FMSYNTH = 4;
constexpr WORD MOD_MAPPER = 5;
constexpr WORD MOD_WAVETABLE = 6;
constexpr WORD MOD_SWSYNTH = 7;
constexpr WORD AUXCAPS_CDAUDIO = 1;
constexpr WORD AUXCAPS_AUXIN = 2;
constexpr DWORD AUXCAPS_VOLUME = 0x0001;
constexpr DWORD AUXCAPS_LRVOLUME = 0x0002;

// Auxiliary device numbers.
constexpr UINT AUX_LINE = 0;
constexpr UINT AUX_CDAUDIO = 1;
constexpr UINT AUX_SYNTH = 2;
constexpr UINT AUX_PCSPEAKER = 3;

// sndPlaySoundA flags.
constexpr UINT SND_SYNC = 0x0000;
constexpr UINT SND_ASYNC = 0x0001;
constexpr UINT SND_NODEFAULT = 0x0002;
constexpr UINT SND_MEMORY = 0x0004;
constexpr UINT SND_LOOP = 0x0008;
constexpr UINT SND_NOSTOP = 0x0010;

// ---- Wave output ---------------------------------------------------------------------

UINT waveOutGetNumDevs();
// uDeviceID: 0, WAVE_MAPPER, or an open handle. cbwoc: bytes of *pwoc to fill (at most 52).
MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, LPWAVEOUTCAPSA pwoc, UINT cbwoc);
MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
// uDeviceID 0 or WAVE_MAPPER. Formats: PCM 8 (unsigned), 16, 24, 32-bit; IEEE float 32
// (and 64) bit; WAVE_FORMAT_EXTENSIBLE with a PCM or float sub-format; 1..8 channels; any
// rate from 1 Hz to 384 kHz. Others: WAVERR_BADFORMAT. fdwOpen: CALLBACK_NULL or
// CALLBACK_WINDOW (dwCallback the HWND), optionally WAVE_FORMAT_QUERY (phwo may be null:
// only tells whether the format plays); other callback kinds: MMSYSERR_NOTSUPPORTED.
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
// WAVERR_STILLPLAYING while buffers are queued (reset first).
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
// WAVERR_STILLPLAYING while the buffer is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
// Queues the buffer behind the others. WAVERR_UNPREPARED for an unprepared header. The
// header and its data must stay valid until the buffer comes back (at the latest at
// waveOutReset, or when the layer stops at program end).
// Each written buffer comes back exactly once, in order: WHDR_DONE set, WHDR_INQUEUE
// cleared, then MM_WOM_DONE posted. WHDR_BEGINLOOP/ENDLOOP are ignored.
MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
// Pause holds output (buffers written meanwhile wait); restart resumes.
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Stops output and hands every queued buffer back (in order, as MM_WOM_DONE); the position
// goes back to 0. A paused handle stays paused.
MMRESULT waveOutReset(HWAVEOUT hwo);

// ---- MIDI output (the software synthesizer) -------------------------------------------

UINT midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsA(UINT_PTR uDeviceID, LPMIDIOUTCAPSA pmoc, UINT cbmoc);
MMRESULT midiOutGetVolume(HMIDIOUT hmo, LPDWORD pdwVolume);
MMRESULT midiOutSetVolume(HMIDIOUT hmo, DWORD dwVolume);
// uDeviceID 0 or MIDI_MAPPER; CALLBACK_NULL or CALLBACK_WINDOW (MM_MOM_OPEN/CLOSE).
// Several handles may be open at once; they share the one synthesizer.
MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT midiOutClose(HMIDIOUT hmo);
// A channel message packed as Windows packs it (status in the low byte); running status
// is accepted.
MMRESULT midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg);
// Turns every note off on every channel and releases the sustain pedal.
MMRESULT midiOutReset(HMIDIOUT hmo);

// ---- Auxiliary devices ----------------------------------------------------------------

UINT auxGetNumDevs();  // 4
MMRESULT auxGetDevCapsA(UINT_PTR uDeviceID, LPAUXCAPSA pac, UINT cbac);
MMRESULT auxGetVolume(UINT uDeviceID, LPDWORD pdwVolume);
MMRESULT auxSetVolume(UINT uDeviceID, DWORD dwVolume);

// ---- The simple sound call ------------------------------------------------------------

// pszSound null: stops the sound this call is playing (TRUE). Otherwise plays the named
// sound file (any format libsndfile reads; SND_MEMORY: pszSound points at a WAV image in
// memory), SND_ASYNC returning at once, SND_LOOP (with SND_ASYNC) repeating, SND_NOSTOP
// refusing while a sound plays. FALSE when the sound cannot be played.
BOOL sndPlaySoundA(LPCSTR pszSound, UINT fuSound);

// Readies the environment for the sound layer's libraries; called at the program's start,
// before it makes a thread, since it may change the environment. Where no D-Bus session bus
// is plainly there, their start then finds none at once instead of forking the process to
// launch one with a launcher that is not there either.
void mmPrepareEnvironment();

// Starts the sound layer (opening the sound card and its thread) on a thread of its own, so
// that the program can put its first picture on the screen meanwhile; the first call above
// then finds the layer started, or waits only for the rest of its start.
void mmStartInBackground();
// Lets that start go on to load the synthesizer's soundfont, which it holds back for a
// short while at most so that the first picture is not slowed by it. A MIDI song opened
// meanwhile waits for it; a MIDI-out open loads it at once.
void mmBackgroundStartMayGoOn();

}  // namespace quba
