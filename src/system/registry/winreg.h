// The registry calls the program and its class library make, on the per-user hive
// file (hive.h for its format, hive_file.h for where it lives and how it is written).
//
// Semantics follow the Windows registry API: the same parameters, the same error
// codes, case-insensitive key and value names, exact bytes and types of values.
// Only HKEY_CURRENT_USER exists; other predefined roots are invalid handles.
//
// Every call sees the file as it is on disk at that moment: reads parse the current
// file (no lock is needed, as writers replace it atomically), and every change takes
// the hive's lock, re-reads the file, applies the change and replaces the file before
// it returns, so writers in several processes never lose each other's values and a
// successful call is already durable (RegFlushKey has nothing left to do).
//
// A hive file that cannot be parsed is never emptied and never written over: every
// call that needs it fails with ERROR_REGISTRY_CORRUPT, and the reason, with its line,
// is kept for the program to show (LastHiveError / TakeHiveError).
#pragma once

#include <memory>
#include <optional>

#include "system/base/winerror.h"
#include "system/base/wintypes.h"
#include "system/registry/hive.h"

namespace quba {

using HKEY = std::uintptr_t;
using REGSAM = DWORD;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;


inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;

// Opens an existing key. ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   HKEY* phkResult);
// Opens a key, creating it and every missing key above it. Only non-volatile keys
// exist here; lpClass and lpSecurityAttributes are ignored.
LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass,
                     DWORD dwOptions, REGSAM samDesired, const void* lpSecurityAttributes,
                     HKEY* phkResult, DWORD* lpdwDisposition);
// Type, size and bytes of a value (nullptr or "" is the default value). With lpData,
// *lpcbData is the buffer size on entry; a short buffer gives ERROR_MORE_DATA with the
// needed size in *lpcbData. The bytes are returned exactly as stored: no terminating
// zero is added to a string stored without one.
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData);
// Stores exactly cbData bytes of lpData with the given type.
LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, const char* lpValueName);
// Deletes a key with everything below it.
LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey);
LONG RegCloseKey(HKEY hKey);
LONG RegFlushKey(HKEY hKey);

}  // namespace quba

namespace quba::registry {

// The last problem with the hive file seen by any call (malformed, unreadable, not
// writable), or nothing. TakeHiveError returns it and forgets it, so a program shows
// it once.
std::optional<HiveError> LastHiveError();
std::optional<HiveError> TakeHiveError();

// Several changes that reach the file together. While a Transaction lives, the changes
// made by this thread's registry calls are gathered: the first one takes the hive's lock
// (held until the transaction ends, so no other writer comes between) and reads the file,
// each change then edits that copy, and this thread's reads see it. Commit replaces the
// file once with all of them. Ending without Commit drops them. Whenever the process is
// killed, the file holds the content from before the transaction or, once Commit has
// replaced it, all of the changes; never a part. One transaction per thread at a time.
class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Writes what was gathered (nothing when it changes nothing) and ends the transaction:
  // later calls go to the file at once. ERROR_SUCCESS, or the code of the failure (the
  // lock or the file could not be had when the first change came, which that change and
  // every later one of the transaction also returned; or the file could not be
  // replaced), described in *problem when given.
  LONG Commit(HiveError* problem = nullptr);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quba::registry
