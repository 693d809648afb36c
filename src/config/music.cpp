/*
 * Looks for an audio CD, applies the volume to the device that fits the current sound kind, and
 * unpacks the default song from the program's resources into a file. Results leave through
 * reference parameters and Globals. ApplyVolumeOfKind depends on Globals::SoundKind, so RightStr
 * has to run on the file name before it.
 */
#include "config/music.h"

#include "components/volumecontrol.h"
#include "framework/application.h"
#include "framework/classes.h"
#include "globals/globals.h"
#include "system/drives/drives.h"
#include "system/kernel/kernel.h"
#include "system/resources/resources.h"

namespace quba::savConf {

void CheckForAvailableCDROMS(bool& flag) {
  flag = false;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    // The first match in letter order wins: with audio CDs in d: and e:, CDDrive becomes "d:".
    if (GetDriveTypeA(root.c_str()) == DRIVE_CDROM && IsAudioCD(letter) != 0) {
      flag = true;
      Globals::CDDrive = std::string(1, letter) + ":";
      return;
    }
  }
}

std::int32_t IsAudioCD(char letter) {
  const std::string root = std::string(1, letter) + ":\\";
  if (GetDriveTypeA(root.c_str()) != DRIVE_CDROM) return 0;
  char volume_name[64] = "";
  DWORD max_component = 0, flags = 0;
  // The result is not examined: a drive whose label cannot be read leaves the buffer empty.
  (void)GetVolumeInformationA(root.c_str(), volume_name, sizeof volume_name, nullptr, &max_component, &flags,
                              nullptr, 0);
  return lstrcmpA(volume_name, "Audio CD") == 0 ? -1 : 0;
}

void ApplyVolumeOfKind(TVolumeControl& vol) {
  if (Globals::SoundKind == "WAV") {
    // The device type is chosen before the volume is applied, so that the value reaches this
    // device and not the one selected earlier.
    vol.SetVolumeType(VWaveOut);
    vol.ApplyVolume();
  }
  if (Globals::SoundKind == "MID") {
    vol.SetVolumeType(VMidi);
    vol.ApplyVolume();
  }
}

std::string DefaultSongPath() { return Globals::WindowsDir + "/tmp.mid"; }

void Sucksnd(std::string& sound_file) {
  const char* const name = "Puttin";
  // Set before any early return, so the caller's path names the default song even when the
  // resource is missing and no file gets written.
  sound_file = DefaultSongPath();
  Application->ProcessMessages();
  const HMODULE self = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(self, name, RT_RCDATA);
  if (!res) return;
  const DWORD size = SizeofResource(self, res);
  HGLOBAL loaded = LoadResource(self, res);
  if (!loaded) return;
  const void* bytes = LockResource(loaded);
  if (!bytes) {
    UnlockResource(loaded);
    return;
  }
  {
    // The inner block destroys the stream before the resource is unlocked.
    TMemoryStream stream;
    stream.Write(bytes, size);
    stream.Seek(0, soFromBeginning);
    stream.SaveToFile(sound_file);  // a failure leaves here, the resource still locked
    Application->ProcessMessages();
  }
  UnlockResource(loaded);
}

}  // namespace quba::savConf
