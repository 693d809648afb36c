// Servers that SDL's audio start tries and that plainly do not run here. SDL tries
// PulseAudio first; without a server that costs its client's start, a look at the X display
// and a D-Bus launch, and then the same sound card is used that SDL would have come to next.
// SDL's start also connects to the D-Bus session bus; without one, the client library forks
// to launch it. Internal to src/system/audio.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quba::audio {

// What a PulseAudio client looks at to find its server.
struct ServerLookup {
  std::function<const char*(const char*)> getenv;             // an environment variable
  std::function<bool(const std::string&)> exists;             // something is at this path
  std::function<std::optional<std::string>(const std::string&)> read;  // a small text file
  std::function<std::vector<std::string>(const std::string&)> list;    // a folder's names
};

// True only when no PulseAudio (or PipeWire's stand-in for it) can be reached and none
// would be started for the client: no server named by PULSE_SERVER, a client.conf or a
// display on another machine (whose root window may name one); no socket in the
// user's or the system's runtime folder; no daemon on the PATH to start on demand.
bool pulse_plainly_absent(const ServerLookup& lookup);

// The same, on this process's environment and files.
bool pulse_plainly_absent();

// True only when SDL's audio start would plainly find nothing to play on: SDL_AUDIODRIVER
// unset (else SDL's choice stands), PulseAudio plainly absent (above), no PipeWire socket
// or remote named, no ALSA playback device (/dev/snd/pcmC*D*p) nor any ALSA configuration
// that could name another (asound.conf, asoundrc, conf.d folders, ALSA_CONFIG_PATH), no
// sndio server or device named, and no OSS device. The output then goes without SDL and
// its libraries being loaded, as it would once SDL had tried them all and failed.
bool sound_output_plainly_absent(const ServerLookup& lookup);
bool sound_output_plainly_absent();

// True only when no D-Bus session bus can be reached and none would be launched for a
// client: no DBUS_SESSION_BUS_ADDRESS, no bus socket in the user's runtime folder, and no
// dbus-launch where a client looks for it (its own folder, then the PATH). A client then
// forks the whole process to run a launcher that is not there.
bool session_bus_plainly_absent(const ServerLookup& lookup);

// Where no session bus is plainly there, names the runtime folder's bus socket (where a
// session's bus listens) in DBUS_SESSION_BUS_ADDRESS, so that a client finds no bus at once
// instead of forking. It changes the environment: called before the process makes threads.
void skip_absent_session_bus();

}  // namespace quba::audio
