// Unit DiskCaps: TDiskCaps, a non-visual component that reads the volume information of
// one drive (label, serial number, longest name component, file system and its flags)
// and its drive type, and that can watch a removable or CD-ROM drive for a change of
// medium by polling the volume serial number.
//
// The values are plain stored properties: a stored form's values replace what the
// constructor read, and the next reading replaces them again. A reading never fails:
// a drive without a medium, or a letter that names no drive, reads as empty texts, the
// serial "00000000" and zeros (with the drive type the system reports).
//
// Watching (CheckSNChange True): every CheckPeriod milliseconds a window-message timer
// reads the drive again; when the serial differs from the one seen at the last check,
// OnSNChanged fires, once per change, after all values have been read anew. Only a
// removable or CD-ROM drive with a positive CheckPeriod can be watched; otherwise
// CheckSNChange turns back to False. Changing Drive always ends the watch (before
// OnDriveChanged fires); a CheckPeriod of 0 or less stops the timer while CheckSNChange
// stays True, and a positive one later starts it again.
#pragma once

#include <cstdint>
#include <string>

#include "framework/component.h"
#include "framework/extctrls.h"

namespace quba {

class TDiskCaps : public TComponent {
  QUBA_CLASS(TDiskCaps, TComponent)
  // Drive 'C', read at once; not watching; CheckPeriod 2000.
  explicit TDiskCaps(TComponent* AOwner);
  ~TDiskCaps() override;

  // Reads every value of Drive anew.
  void ReadVolumeInfo();
  // The watch timer's handler (the sender is not used).
  void SerialCheckTick(TObject* Sender);

  // ---- Published properties (stored order) ---------------------------------------------
  const std::string& DiskLabel() const { return FDiskLabel; }
  void SetDiskLabel(const std::string& Value) { FDiskLabel = Value; }
  // Eight upper-case hexadecimal digits ("2B4411EC", "0000ABCD").
  const std::string& DiskSerial() const { return FDiskSerial; }
  void SetDiskSerial(const std::string& Value) { FDiskSerial = Value; }
  std::int32_t ComponentLen() const { return FComponentLen; }
  void SetComponentLen(std::int32_t Value) { FComponentLen = Value; }
  const std::string& FileSystem() const { return FFileSystem; }
  void SetFileSystem(const std::string& Value) { FFileSystem = Value; }
  // 0 undetermined, 1 no root directory, 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk.
  std::int32_t DriveType() const { return FDriveType; }
  void SetDriveType(std::int32_t Value) { FDriveType = Value; }
  char Drive() const { return FDrive; }
  void SetDrive(char Value);
  std::int32_t DriveFlags() const { return FDriveFlags; }
  void SetDriveFlags(std::int32_t Value) { FDriveFlags = Value; }
  TNotifyEvent OnDriveChanged;
  TNotifyEvent OnSNChanged;
  bool CheckSNChange() const { return FCheckSNChange; }
  void SetCheckSNChange(bool Value);
  std::int32_t CheckPeriod() const { return FCheckPeriod; }
  void SetCheckPeriod(std::int32_t Value);

  // The serial seen at the last check while watching.
  const std::string& LastSerial() const { return FLastSerial; }
  // The watch timer (owned), nullptr while nothing is watched.
  TTimer* WatchTimer() const { return FTimer; }

 private:
  void StartTimer(std::int32_t Period);
  void FreeTimer();

  std::string FDiskLabel;
  std::string FDiskSerial;
  std::string FLastSerial;
  std::int32_t FComponentLen = 0;
  std::string FFileSystem;
  std::int32_t FDriveType = 0;
  char FDrive = 'C';
  std::int32_t FDriveFlags = 0;
  std::int32_t FCheckPeriod = 2000;
  TTimer* FTimer = nullptr;
  bool FCheckSNChange = false;
};

}  // namespace quba
