// Unit Globals: the program-wide variables every mode shares. All start empty, zero or
// false except SaverMode. Written on the GUI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace quba::Globals {

// 0 change password, 1 preview, 2 configure, 3 run the saver. Set once by the
// command-line parse.
extern std::uint8_t SaverMode;
// The Windows directory stand-in (see system/kernel), without a trailing separator.
extern std::string WindowsDir;
// Drive of the audio CD found by CD discovery: a lower-case letter and a colon.
extern std::string CDDrive;
// The chosen music may be played.
extern bool CanPlaySound;
// At least one MIDI output device exists.
extern bool CanPlayMidi;
// Upper-cased last three characters of a sound file name ("WAV", "MID", ...).
extern std::string SoundKind;
// Volume before the last mute.
extern std::int32_t SavedVolume;

}  // namespace quba::Globals
