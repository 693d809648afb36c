// Test support: CUE/BIN images of compact discs, and drive letters that hold them.
//
// An audio image has `tracks` tracks of `seconds_per_track` each; track n is a sine of
// tone_of_track(n) Hz at half scale, so a capture tells which track played. A data image
// has one MODE1/2048 track whose ISO 9660 volume descriptor carries `label`.
#pragma once

#include <string>

namespace quba::test {

double tone_of_track(int track);

// Writes <dir>/<name>.cue and its BIN; returns the CUE path.
std::string make_audio_cd(const std::string& dir, const std::string& name, int tracks, double seconds_per_track);
std::string make_data_cd(const std::string& dir, const std::string& name, const std::string& label);

// Makes the links folder of $XDG_CONFIG_HOME (set by the caller) hold `letter`: -> target.
void put_in_drive(char letter, const std::string& target);

}  // namespace quba::test
