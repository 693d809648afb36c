// The MCI devices: waveaudio (sound files libsndfile reads), sequencer (Standard MIDI
// Files through the MIDI-out synthesizer) and cdaudio (the audio tracks of a drive).
//
//   MCIERROR err = 0;
//   auto dev = quba::mci::open(quba::mci::DeviceKind::AutoSelect, "/music/a.wav", err);
//   if (!dev) show(quba::mci::error_text(err));
//   dev->set_time_format(MCI_FORMAT_MILLISECONDS);
//   dev->play(std::nullopt, window);   // from the current position to the end
//   ... MM_MCINOTIFY (wParam MCI_NOTIFY_*, lParam device id) reaches `window` ...
//   dev->stop(); dev.reset();          // closing
//
// A play asked to notify posts exactly one MM_MCINOTIFY to its window: SUCCESSFUL when the
// media reached the end, SUPERSEDED when another play asking to notify came first,
// ABORTED when a stop, seek or close came first, FAILURE when reading the media failed.
// Every member is called from one thread (the GUI thread); the end of play is found on
// the audio output's thread, which only posts the message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "system/base/wintypes.h"

namespace quba {

using MCIERROR = DWORD;
using MCIDEVICEID = UINT;

constexpr MCIERROR MCIERR_BASE = 256;
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;
constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
constexpr MCIERROR MCIERR_OUT_OF_MEMORY = MCIERR_BASE + 8;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19;
constexpr MCIERROR MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20;
constexpr MCIERROR MCIERR_INTERNAL = MCIERR_BASE + 21;
constexpr MCIERROR MCIERR_EXTENSION_NOT_FOUND = MCIERR_BASE + 25;
constexpr MCIERROR MCIERR_OUTOFRANGE = MCIERR_BASE + 26;
constexpr MCIERROR MCIERR_BAD_TIME_FORMAT = MCIERR_BASE + 37;
constexpr MCIERROR MCIERR_INVALID_FILE = MCIERR_BASE + 40;
constexpr MCIERROR MCIERR_FILENAME_REQUIRED = MCIERR_BASE + 48;
constexpr MCIERROR MCIERR_WAVE_OUTPUTSUNSUITABLE = MCIERR_BASE + 66;
constexpr MCIERROR MCIERR_SEQ_NOMIDIPRESENT = MCIERR_BASE + 87;
constexpr MCIERROR MCIERR_FILE_READ = MCIERR_BASE + 92;

// wParam of MM_MCINOTIFY.
constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x0001;
constexpr WPARAM MCI_NOTIFY_SUPERSEDED = 0x0002;
constexpr WPARAM MCI_NOTIFY_ABORTED = 0x0004;
constexpr WPARAM MCI_NOTIFY_FAILURE = 0x0008;

// Modes (MCI_STATUS_MODE).
constexpr DWORD MCI_MODE_NOT_READY = 524;
constexpr DWORD MCI_MODE_STOP = 525;
constexpr DWORD MCI_MODE_PLAY = 526;
constexpr DWORD MCI_MODE_OPEN = 530;

// Time formats.
constexpr DWORD MCI_FORMAT_MILLISECONDS = 0;
constexpr DWORD MCI_FORMAT_MSF = 2;
constexpr DWORD MCI_FORMAT_FRAMES = 3;
constexpr DWORD MCI_FORMAT_SAMPLES = 9;
constexpr DWORD MCI_FORMAT_TMSF = 10;

// TMSF and MSF positions: track in the lowest byte, then minutes, seconds, frames.
constexpr DWORD MCI_MAKE_TMSF(DWORD t, DWORD m, DWORD s, DWORD f) { return t | m << 8 | s << 16 | f << 24; }
constexpr DWORD MCI_TMSF_TRACK(DWORD v) { return v & 0xFF; }
constexpr DWORD MCI_MAKE_MSF(DWORD m, DWORD s, DWORD f) { return m | s << 8 | f << 16; }

// The text of an MCI error, as the system's error strings read.
std::string mciGetErrorString(MCIERROR error);

namespace mci {

enum class DeviceKind { AutoSelect, WaveAudio, Sequencer, CDAudio };

// The device `element` names a file of (by extension: .wav waveaudio; .mid, .midi, .rmi
// sequencer; any other: waveaudio when libsndfile reads it), or for CDAudio a drive such
// as "e:".
DeviceKind kind_for_element(const std::string& element);

class Backend;

class Device {
 public:
  ~Device();  // closing: a play waiting to notify is aborted

  MCIDEVICEID id() const { return id_; }
  DeviceKind kind() const { return kind_; }

  MCIERROR set_time_format(DWORD format);
  DWORD time_format() const { return format_; }

  // Values in the time format.
  MCIERROR position(DWORD& value) const;
  MCIERROR length(DWORD& value) const;
  MCIERROR start_position(DWORD& value) const;
  MCIERROR number_of_tracks(DWORD& value) const;
  DWORD mode() const;
  // True when the position is at the end of the media.
  bool at_end() const;

  MCIERROR seek(DWORD to);
  MCIERROR seek_to_start();
  // Plays from `from` (the current position when absent) to the end of the media. With a
  // window, MM_MCINOTIFY reaches it once when the play ends.
  MCIERROR play(std::optional<DWORD> from, HWND notify);
  MCIERROR stop();

 private:
  friend std::unique_ptr<Device> open(DeviceKind, const std::string&, MCIERROR&);
  Device(DeviceKind kind, std::unique_ptr<Backend> backend);
  MCIERROR to_units(DWORD value, int64_t& units) const;
  DWORD from_units(int64_t units) const;
  void abort_notify();

  struct Notify;
  MCIDEVICEID id_;
  DeviceKind kind_;
  DWORD format_;
  std::unique_ptr<Backend> backend_;
  std::shared_ptr<Notify> notify_;
};

// Opens the device for `element`; null with `error` set when it cannot be opened.
std::unique_ptr<Device> open(DeviceKind kind, const std::string& element, MCIERROR& error);

}  // namespace mci
}  // namespace quba
