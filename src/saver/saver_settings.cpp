#include "saver/saver_settings.h"

#include "config/settings.h"
#include "framework/registry/registry.h"

namespace quba::Ssave {

void ReadSaverSettings(const SaverSettingsFields& Into) {
  using namespace savConf;
  TRegistry Reg;
  Reg.OpenKey(kSettingsKey, false);  // a missing key reads as all defaults
  Into.PlayCD = ReadStoredFlag(Reg, kPlayAudioCDValue);
  Into.Muted = ReadStoredFlag(Reg, kMutedValue);
  Into.PlayRandom = ReadStoredFlag(Reg, kPlayRandomValue);
  if (Reg.ValueExists(kVolumeValue))
    Into.Volume = static_cast<std::uint8_t>(Reg.ReadInteger(kVolumeValue) & 0xFF);
  try {
    Into.SoundFile = Reg.ReadString(kSoundFileValue);
  } catch (...) {
    // A "Sound File" that cannot be read counts as none: the default song plays.
  }
}

void RightStr(const std::string& S, std::uint16_t N) { savConf::RightStr(S, N); }

}  // namespace quba::Ssave
