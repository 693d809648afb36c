/*
 * Reads and writes registry values through one current key. OpenKey resolves a path against the
 * root key or the key already open and, on success, makes the result current; the value methods
 * then work on that key, so they need a successful OpenKey first. Reads and writes go through
 * GetData and PutData, which turn a failed call into ERegistryException. The object owns the
 * current key and closes it when another is opened, the root changes or it is destroyed; the root
 * key is never closed here.
 */
#include "framework/registry/registry.h"

#include <cstring>

namespace quba {

namespace {

constexpr const char* kInvalidDataType = "Invalid data type for '%s'";
constexpr const char* kGetDataFailed = "Failed to get data for '%s'";
constexpr const char* kSetDataFailed = "Failed to set data for '%s'";

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY Value) {
  if (FRootKey == Value) return;
  FRootKey = Value;
  CloseKey();
}

HKEY TRegistry::GetBaseKey(bool Relative) const {
  return (FCurrentKey == 0 || !Relative) ? FRootKey : FCurrentKey;
}

// OpenKey calls this only after the new key is open, because the old one may be the base it was
// opened from.
void TRegistry::ChangeKey(HKEY Value, const std::string& Path) {
  CloseKey();
  FCurrentKey = Value;
  FCurrentPath = Path;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  std::string S = Key;
  const bool Relative = S.empty() || S[0] != '\\';
  if (!Relative) S.erase(0, 1);
  HKEY TempKey = 0;
  bool Result;
  // An empty path names the base key itself, so it is opened even when creating is allowed.
  if (!CanCreate || S.empty()) {
    Result = RegOpenKeyExA(GetBaseKey(Relative), S.c_str(), 0, FAccess, &TempKey) == ERROR_SUCCESS;
  } else {
    DWORD Disposition = 0;
    Result = RegCreateKeyExA(GetBaseKey(Relative), S.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             FAccess, nullptr, &TempKey, &Disposition) == ERROR_SUCCESS;
  }
  if (Result) {
    // Has to run before ChangeKey, which clears FCurrentPath. With "Software" open, "Quba" gives
    // "Software\Quba"; a failed open leaves key and path alone.
    if (FCurrentKey != 0 && Relative) S = FCurrentPath + "\\" + S;
    ChangeKey(TempKey, S);
  }
  return Result;
}

void TRegistry::CloseKey() {
  if (FCurrentKey != 0) {
    RegCloseKey(FCurrentKey);
    FCurrentKey = 0;
    FCurrentPath.clear();
  }
}

bool TRegistry::ValueExists(const std::string& Name) {
  DWORD DataType = REG_NONE, DataSize = 0;
  return RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &DataType, nullptr, &DataSize) ==
         ERROR_SUCCESS;
}

long TRegistry::GetDataSize(const std::string& Name) {
  DWORD DataType = REG_NONE, DataSize = 0;
  if (RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &DataType, nullptr, &DataSize) !=
      ERROR_SUCCESS)
    return -1;
  return static_cast<long>(DataSize);
}

DWORD TRegistry::GetData(const std::string& Name, void* Buffer, DWORD BufSize, DWORD& DataType) {
  DataType = REG_NONE;
  // BufSize goes in as the room in Buffer and comes back as the size of the data.
  if (RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &DataType, static_cast<BYTE*>(Buffer),
                       &BufSize) != ERROR_SUCCESS)
    throw ERegistryException(FormatS(kGetDataFailed, Name));
  return BufSize;
}

void TRegistry::PutData(const std::string& Name, const void* Buffer, DWORD BufSize, DWORD DataType) {
  if (RegSetValueExA(FCurrentKey, Name.c_str(), 0, DataType, static_cast<const BYTE*>(Buffer),
                     BufSize) != ERROR_SUCCESS)
    throw ERegistryException(FormatS(kSetDataFailed, Name));
}

void TRegistry::ReadError(const std::string& Name) {
  throw ERegistryException(FormatS(kInvalidDataType, Name));
}

std::string TRegistry::ReadString(const std::string& Name) {
  const long Len = GetDataSize(Name);
  // A missing value and an empty one both read as an empty string, with no exception and no type
  // check.
  if (Len <= 0) return std::string();
  // One spare zero byte, so a string stored without a terminator still ends.
  std::string Result(static_cast<std::size_t>(Len) + 1, '\0');
  DWORD DataType;
  GetData(Name, Result.data(), static_cast<DWORD>(Len), DataType);
  if (DataType != REG_SZ && DataType != REG_EXPAND_SZ) ReadError(Name);
  // Cuts at the first zero byte, dropping the terminator and the spare byte.
  Result.resize(std::strlen(Result.c_str()));
  return Result;
}

std::int32_t TRegistry::ReadInteger(const std::string& Name) {
  // Zeroed first: a REG_DWORD shorter than four bytes fills only its low bytes.
  BYTE Buffer[4] = {0, 0, 0, 0};
  DWORD DataType;
  GetData(Name, Buffer, sizeof Buffer, DataType);
  if (DataType != REG_DWORD) ReadError(Name);
  // Lowest byte first, whatever the machine's byte order: 01 02 00 00 gives 1 + 2 * 256 = 513.
  return static_cast<std::int32_t>(Buffer[0] | (Buffer[1] << 8) | (Buffer[2] << 16) |
                                   (static_cast<std::uint32_t>(Buffer[3]) << 24));
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  PutData(Name, Value.data(), static_cast<DWORD>(Value.size()), REG_SZ);
}

void TRegistry::WriteInteger(const std::string& Name, std::int32_t Value) {
  const std::uint32_t U = static_cast<std::uint32_t>(Value);
  const BYTE Buffer[4] = {static_cast<BYTE>(U), static_cast<BYTE>(U >> 8), static_cast<BYTE>(U >> 16),
                          static_cast<BYTE>(U >> 24)};
  PutData(Name, Buffer, sizeof Buffer, REG_DWORD);
}

void TRegistry::WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

std::string TRegistry::TakeHiveProblem() {
  auto problem = registry::TakeHiveError();
  return problem ? problem->Message() : std::string();
}

}  // namespace quba
