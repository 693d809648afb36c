#include "config/settings.h"

#include <algorithm>

#include "framework/registry/registry.h"
#include "globals/globals.h"

namespace quba::savConf {

std::string SoundFile;
bool PlayAudioCD = false;
bool PlayRandom = false;
bool IsMuted = false;

bool ReadStoredFlag(TRegistry& Reg, const char* Name) {
  return Reg.ValueExists(Name) ? Reg.ReadBool(Name) : false;
}

void ReadDialogSettings(const std::function<void(std::uint8_t)>& applyStoredVolume) {
  TRegistry Reg;
  Reg.OpenKey(kSettingsKey, false);  // a missing key reads as all defaults
  if (Reg.ValueExists(kVolumeValue)) {
    const auto Volume = static_cast<std::uint8_t>(Reg.ReadInteger(kVolumeValue) & 0xFF);
    if (applyStoredVolume) applyStoredVolume(Volume);
  }
  PlayAudioCD = ReadStoredFlag(Reg, kPlayAudioCDValue);
  PlayRandom = ReadStoredFlag(Reg, kPlayRandomValue);
  IsMuted = ReadStoredFlag(Reg, kMutedValue);
  try {
    SoundFile = Reg.ReadString(kSoundFileValue);
  } catch (...) {
    // A "Sound File" that cannot be read leaves the path as it was.
  }
}

void MarkDefaultSong() {
  // assign(1, ' '), not = " ": GCC 12 takes the latter, inlined here, for an overlapping
  // copy (a false -Wrestrict).
  if (SoundFile == Globals::WindowsDir + "/tmp.mid") SoundFile.assign(1, ' ');
}

void WriteSettings(std::uint8_t CurrentVolume) {
  MarkDefaultSong();
  TRegistry Reg;
  if (!Reg.OpenKey(kSettingsKey, true)) return;
  Reg.WriteString(kSoundFileValue, SoundFile);
  Reg.WriteInteger(kVolumeValue, CurrentVolume);
  Reg.WriteBool(kPlayAudioCDValue, PlayAudioCD);
  Reg.WriteBool(kPlayRandomValue, PlayRandom);
  Reg.WriteBool(kMutedValue, IsMuted);
}

void RightStr(const std::string& S, std::uint16_t N) {
  const std::size_t Count = std::min<std::size_t>(N, S.size());
  std::string Kind = S.substr(S.size() - Count);
  for (char& C : Kind)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  Globals::SoundKind = Kind;
}

}  // namespace quba::savConf
