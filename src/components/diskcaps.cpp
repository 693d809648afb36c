// TDiskCaps: volume information and drive type through the drives layer, and the watch
// timer that polls the serial number.
#include "components/diskcaps.h"

#include <cstdio>
#include <cstring>

#include "system/drives/drives.h"

namespace quba {

namespace {

// Stored forms create the component by its class name.
const bool registered = (RegisterClass<TDiskCaps>(), true);

// The text of a buffer up to its first NUL, all of it when there is none.
std::string BufferText(const char* buffer, std::size_t size) { return std::string(buffer, strnlen(buffer, size)); }

}  // namespace

void TDiskCaps::RegisterProperties(TClassBuilder<TDiskCaps>& b) {
  b.String("DiskLabel", &TDiskCaps::SetDiskLabel);
  b.String("DiskSerial", &TDiskCaps::SetDiskSerial);
  b.Integer("ComponentLen", &TDiskCaps::SetComponentLen);
  b.String("FileSystem", &TDiskCaps::SetFileSystem);
  b.Integer("DriveType", &TDiskCaps::SetDriveType);
  // A character: stored as a one-character text ('D') or as its code (68).
  b.Custom("Drive", [](TDiskCaps& c, const TFormValue& v, TReader&) {
    if (v.kind == TFormValue::Kind::String && v.text.size() == 1)
      c.SetDrive(v.text[0]);
    else if (v.kind == TFormValue::Kind::Integer && v.integer >= 0 && v.integer <= 255)
      c.SetDrive(char(v.integer));
    else
      RaiseInvalidPropertyValue();
  });
  b.Integer("DriveFlags", &TDiskCaps::SetDriveFlags);
  b.Event("OnDriveChanged", &TDiskCaps::OnDriveChanged);
  b.Event("OnSNChanged", &TDiskCaps::OnSNChanged);
  b.Boolean("CheckSNChange", &TDiskCaps::SetCheckSNChange);
  b.Integer("CheckPeriod", &TDiskCaps::SetCheckPeriod);
}

TDiskCaps::TDiskCaps(TComponent* AOwner) : TComponent(AOwner) {
  (void)registered;
  FDrive = 'C';
  ReadVolumeInfo();
  FCheckSNChange = false;
  FCheckPeriod = 2000;
}

TDiskCaps::~TDiskCaps() { FreeTimer(); }

void TDiskCaps::ReadVolumeInfo() {
  const std::string root = std::string(1, FDrive) + ":\\";
  // Buffers of 13 characters, announced as 12. The query's result is not examined: a
  // failed one leaves the zeroed buffers and numbers.
  char volumeName[13] = {}, fileSystemName[13] = {};
  DWORD serial = 0, componentLen = 0, flags = 0;
  GetVolumeInformationA(root.c_str(), volumeName, 12, &serial, &componentLen, &flags, fileSystemName, 12);
  FDiskLabel = BufferText(volumeName, sizeof volumeName);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", unsigned(serial));
  FDiskSerial = hex;
  FComponentLen = std::int32_t(componentLen);
  FFileSystem = BufferText(fileSystemName, sizeof fileSystemName);
  FDriveType = std::int32_t(GetDriveTypeA(root.c_str()));
  FDriveFlags = std::int32_t(flags);
}

void TDiskCaps::SetDrive(char Value) {
  if (Value == FDrive) return;
  FDrive = Value;
  ReadVolumeInfo();
  SetCheckSNChange(false);
  if (OnDriveChanged) OnDriveChanged(this);
}

void TDiskCaps::SetCheckSNChange(bool Value) {
  if (Value == FCheckSNChange) return;
  FCheckSNChange = Value;
  ReadVolumeInfo();
  if (!Value) {
    FreeTimer();
    return;
  }
  // Only a medium that can change is watched.
  if (FCheckPeriod > 0 && (FDriveType == 2 || FDriveType == 5)) {
    FLastSerial = FDiskSerial;
    StartTimer(FCheckPeriod);
  } else {
    FCheckSNChange = false;
  }
}

void TDiskCaps::SetCheckPeriod(std::int32_t Value) {
  if (Value == FCheckPeriod) return;
  FreeTimer();
  // The drive type is not tested again, and LastSerial stays as it was.
  if (FCheckSNChange && Value > 0) StartTimer(Value);
  FCheckPeriod = Value;
}

void TDiskCaps::SerialCheckTick(TObject*) {
  ReadVolumeInfo();
  if (FDiskSerial == FLastSerial) return;
  FLastSerial = FDiskSerial;
  if (OnSNChanged) OnSNChanged(this);
}

void TDiskCaps::StartTimer(std::int32_t Period) {
  FreeTimer();
  FTimer = new TTimer(this);
  FTimer->SetInterval(unsigned(Period));
  FTimer->SetOnTimer([this](TObject* Sender) { SerialCheckTick(Sender); });
}

void TDiskCaps::FreeTimer() {
  delete FTimer;  // no tick after this
  FTimer = nullptr;
}

}  // namespace quba
