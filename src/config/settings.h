// Unit savConf, the settings store: the key and value names of the music settings,
// the dialog's working copies of them, the dialog's reader and writer, and the
// sound-kind rule both the dialog and the saver use.
//
// Under HKEY_CURRENT_USER\Software\Brimwold\Quba4:
//   "Sound File"     REG_SZ     the music file; " " marks the built-in default song
//   "Volume"         REG_DWORD  attenuation 0 (loudest) .. 255 (silent); low 8 bits used
//   "Play Audio CD"  REG_DWORD  0 or 1 (any nonzero reads as true)
//   "Play Random"    REG_DWORD  0 or 1
//   "Muted"          REG_DWORD  0 or 1
// A missing value takes its default (empty path, no volume, false). The integer reads
// are not guarded: a value of the wrong type raises ERegistryException and the reads
// after it do not run. The "Sound File" read is guarded: any error leaves the path as
// it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quba {
class TRegistry;
}

namespace quba::savConf {

inline constexpr const char* kSettingsKey = "Software\\Brimwold\\Quba4";
inline constexpr const char* kSoundFileValue = "Sound File";
inline constexpr const char* kVolumeValue = "Volume";
inline constexpr const char* kPlayAudioCDValue = "Play Audio CD";
inline constexpr const char* kPlayRandomValue = "Play Random";
inline constexpr const char* kMutedValue = "Muted";

// The dialog's working copies while it is open (the volume lives in its volume control).
extern std::string SoundFile;
extern bool PlayAudioCD;
extern bool PlayRandom;
extern bool IsMuted;

// The stored boolean of `Name` when the value exists, else false. Raises as
// TRegistry::ReadBool does for a value of the wrong type.
bool ReadStoredFlag(TRegistry& Reg, const char* Name);

// The dialog's reader, in this order: "Volume" (when present, its low 8 bits are handed
// to applyStoredVolume at once, which sets the volume control's Currentvolume and
// applies it), "Play Audio CD", "Play Random", "Muted" into the globals above, then
// "Sound File" into SoundFile under a guard that discards every error. The key is opened
// without creating it; a missing key leaves every value at its default.
void ReadDialogSettings(const std::function<void(std::uint8_t)>& applyStoredVolume);

// SoundFile as the writer stores it: " " when it is the default song's own file,
// WindowsDir + "/tmp.mid" compared exactly (letter case included).
void MarkDefaultSong();

// The dialog's writer (OK): MarkDefaultSong, then opens or creates the key and writes
// "Sound File", "Volume" := CurrentVolume, "Play Audio CD", "Play Random", "Muted" in this
// order, all of it in one replace of the hive file: the file afterwards holds every new
// value or, when anything failed, exactly what it held before. A failure raises
// ERegistryException "Cannot store the settings in <file>: <why>" with the system's
// reason ("cannot lock the file: Read-only file system", "cannot write the file: No
// space left on device", the line of a file that does not parse).
void WriteSettings(std::uint8_t CurrentVolume);

// The sound-kind rule: sets Globals::SoundKind to the last min(N, length) characters of
// S in upper case (ASCII letters only). "WAV" is a wave file, "MID" a MIDI file.
void RightStr(const std::string& S, std::uint16_t N);

}  // namespace quba::savConf
