// TRegistry: the class library's registry accessor over the registry calls of
// system/registry. One accessor has a root key (HKEY_CURRENT_USER unless changed) and
// at most one open key at a time; reads and writes go to that key.
//
// Failures follow the class library: OpenKey answers false, ValueExists false,
// ReadString an empty string for a missing value; the other reads and the writes raise
// ERegistryException with the value's name in the text:
//   "Invalid data type for '%s'"  the value has another type than the read wants
//   "Failed to get data for '%s'" the query failed (missing, longer than the buffer)
//   "Failed to set data for '%s'" the write failed
// When the hive file is malformed every call fails as if the key were missing, the file
// is left as it is, and TakeHiveProblem tells why (once).
#pragma once

#include <cstdint>
#include <string>

#include "framework/sysutils.h"
#include "system/registry/winreg.h"

namespace quba {

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();  // closes the open key
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  // Closes the open key when the root changes.
  void SetRootKey(HKEY Value);
  HKEY CurrentKey() const { return FCurrentKey; }
  // The open key's path below the root, "" when none is open.
  const std::string& CurrentPath() const { return FCurrentPath; }
  REGSAM Access() const { return FAccess; }
  void SetAccess(REGSAM Value) { FAccess = Value; }

  // Opens `Key` (relative to the open key, or to the root when it starts with a
  // backslash or no key is open) and makes it the open key. Without CanCreate (or for
  // an empty path) the key must exist (RegOpenKeyExA); with it the key is opened or
  // created (RegCreateKeyExA, non-volatile). The previous key is closed on success.
  bool OpenKey(const std::string& Key, bool CanCreate);
  void CloseKey();

  bool ValueExists(const std::string& Name);
  // The string of a REG_SZ or REG_EXPAND_SZ (not expanded), cut at its first zero
  // byte; "" when the value is missing or has no data. Raises for other types.
  std::string ReadString(const std::string& Name);
  // A REG_DWORD of at most four bytes (a shorter one is zero-extended).
  std::int32_t ReadInteger(const std::string& Name);
  bool ReadBool(const std::string& Name);

  // REG_SZ with one byte per character and no terminating zero.
  void WriteString(const std::string& Name, const std::string& Value);
  // REG_DWORD, four bytes, least significant first.
  void WriteInteger(const std::string& Name, std::int32_t Value);
  // WriteInteger of 1 or 0.
  void WriteBool(const std::string& Name, bool Value);

  // The last problem with the hive file as the text the program shows the user
  // ("<file> line 7: <reason>"), then forgotten; "" when there was none.
  static std::string TakeHiveProblem();

 private:
  HKEY GetBaseKey(bool Relative) const;
  void ChangeKey(HKEY Value, const std::string& Path);
  // Size of a value's data, or -1 when it cannot be queried.
  long GetDataSize(const std::string& Name);
  // Reads at most BufSize bytes; raises "Failed to get data" when the query fails.
  DWORD GetData(const std::string& Name, void* Buffer, DWORD BufSize, DWORD& DataType);
  void PutData(const std::string& Name, const void* Buffer, DWORD BufSize, DWORD DataType);
  [[noreturn]] static void ReadError(const std::string& Name);

  HKEY FRootKey = HKEY_CURRENT_USER;
  HKEY FCurrentKey = 0;
  std::string FCurrentPath;
  REGSAM FAccess = KEY_ALL_ACCESS;
};

}  // namespace quba
