#include "config/settings.h"

#include <algorithm>

#include "framework/registry/registry.h"
#include "globals/globals.h"
#include "system/registry/hive_file.h"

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

namespace {

// "Cannot store the settings in <file>: <why>", the line named for a file that does not
// parse.
std::string StoreError(const registry::HiveError& Problem) {
  std::string Text = "Cannot store the settings in " + Problem.path + ": ";
  if (Problem.line > 0) Text += "line " + std::to_string(Problem.line) + ": ";
  return Text + Problem.reason;
}

}  // namespace

void MarkDefaultSong() {
  // assign(1, ' '), not = " ": GCC 12 takes the latter, inlined here, for an overlapping
  // copy (a false -Wrestrict).
  if (SoundFile == Globals::WindowsDir + "/tmp.mid") SoundFile.assign(1, ' ');
}

void WriteSettings(std::uint8_t CurrentVolume) {
  MarkDefaultSong();
  // One replace of the file for the key and all five values: whenever the process ends,
  // the file holds the old settings or the new ones, never a mix. A write that raises
  // ends the transaction unwritten.
  registry::Transaction Changes;
  bool Opened = false;
  {
    TRegistry Reg;
    Opened = Reg.OpenKey(kSettingsKey, true);
    if (Opened) {
      Reg.WriteString(kSoundFileValue, SoundFile);
      Reg.WriteInteger(kVolumeValue, CurrentVolume);
      Reg.WriteBool(kPlayAudioCDValue, PlayAudioCD);
      Reg.WriteBool(kPlayRandomValue, PlayRandom);
      Reg.WriteBool(kMutedValue, IsMuted);
    }
  }
  if (registry::HiveError Problem; Changes.Commit(&Problem) != ERROR_SUCCESS)
    throw ERegistryException(StoreError(Problem));
  if (!Opened)
    throw ERegistryException("Cannot store the settings in " + registry::HivePath() +
                             ": the key cannot be created");
}

void RightStr(const std::string& S, std::uint16_t N) {
  const std::size_t Count = std::min<std::size_t>(N, S.size());
  std::string Kind = S.substr(S.size() - Count);
  for (char& C : Kind)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  Globals::SoundKind = Kind;
}

}  // namespace quba::savConf
