// Unit Ssave's side of the settings store: the saver window reads the music settings
// once at its creation and never writes them (key and value names in config/settings.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quba::Ssave {

// Where the reader puts what it reads: the saver window's own fields.
struct SaverSettingsFields {
  bool& PlayCD;                          // FPlayCD
  bool& Muted;                           // FMuted
  bool& PlayRandom;                      // FPlayRandom
  std::optional<std::uint8_t>& Volume;   // held for the music start; empty: set none
  std::string& SoundFile;                // FSoundFile
};

// The saver's reader, in this order: "Play Audio CD", "Muted", "Play Random" (each the
// stored boolean, false when missing), "Volume" (its low 8 bits, left empty when
// missing), then "Sound File" ("" when missing) under a guard that discards every
// error. Each field is set as soon as its value is read, so a value of the wrong type
// (ERegistryException, not caught here) leaves the fields read before it set and the
// ones after it untouched. The key is opened without creating it.
void ReadSaverSettings(const SaverSettingsFields& Into);

// The saver window's sound-kind rule, the same as the dialog's (config/settings.h).
void RightStr(const std::string& S, std::uint16_t N);

}  // namespace quba::Ssave
