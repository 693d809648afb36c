/*
 * Defines the shared variables once; until the command line is parsed, the mode is 3, run the
 * saver.
 */
#include "globals/globals.h"

namespace quba::Globals {

std::uint8_t SaverMode = 3;
std::string WindowsDir;
std::string CDDrive;
bool CanPlaySound = false;
bool CanPlayMidi = false;
std::string SoundKind;
std::int32_t SavedVolume = 0;

}  // namespace quba::Globals
