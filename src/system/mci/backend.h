// What one MCI device type provides to the device layer (device.cpp): its media in units
// of its own (sample frames, MIDI ticks, CD sectors), playing from the current position to
// the end, and the conversions to milliseconds. Internal to src/system/mci.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "system/mci/mci.h"

namespace quba::mci {

class Backend {
 public:
  // Called once when a play reaches the end (true) or its reading fails (false), on the
  // audio output's thread with the audio engine's lock held: it only posts a message.
  using EndHandler = std::function<void(bool reached_end)>;

  virtual ~Backend() = default;

  virtual DWORD default_format() const = 0;
  virtual bool supports(DWORD format) const = 0;

  virtual int64_t start() const { return 0; }
  virtual int64_t end() const = 0;  // the position where the media ends
  virtual int64_t position() const = 0;
  virtual bool playing() const = 0;
  // Moves to `units` (within [start(), end()]); a play in progress stops.
  virtual void seek(int64_t units) = 0;
  // Plays from the current position to end(); an error code when it cannot start.
  virtual MCIERROR play(EndHandler on_end) = 0;
  virtual void stop() = 0;

  virtual double ms_from_units(int64_t units) const = 0;
  virtual int64_t units_from_ms(double ms) const = 0;

  // Tracks (a CD's; one for files).
  virtual int tracks() const { return 1; }
  virtual int64_t track_start(int /*track*/) const { return start(); }
};

// One function per device type (waveaudio.cpp, sequencer.cpp, cdaudio.cpp).
std::unique_ptr<Backend> open_waveaudio(const std::string& path, MCIERROR& error);
std::unique_ptr<Backend> open_sequencer(const std::string& path, MCIERROR& error);
std::unique_ptr<Backend> open_cdaudio(const std::string& drive, MCIERROR& error);

}  // namespace quba::mci
