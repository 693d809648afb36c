/*
 * Carries out registry calls on the hive file below HKEY_CURRENT_USER. A call that works on a key
 * resolves its handle to a path and access rights, then looks that path up afresh in the hive.
 * Reads get a shared, constant hive from Load; changes go as a callback to Update, which has
 * UpdateHive lock, edit and replace the file. While a Transaction is active on the thread, Update
 * edits the transaction's copy instead, Load reads that copy once the first change has opened it,
 * and Commit writes it. Handles and the last problem are shared between threads under g_mutex; the
 * active transaction belongs to one thread.
 */
#include "system/registry/winreg.h"

#include <cstring>
#include <map>
#include <mutex>

#include "system/registry/hive_file.h"

namespace quba {

namespace {

using registry::Hive;
using registry::HiveError;
using registry::HiveKey;
using registry::HiveValue;
using registry::KeyPath;

// What a handle stands for: a path, not a pointer into a hive, because the next call may work on a
// newly parsed one. A handle therefore outlives its key, and calls that look the key up then
// return ERROR_KEY_DELETED.
struct OpenKey {
  KeyPath path;  // below HKEY_CURRENT_USER
  // The rights asked for at opening, tested bit by bit later: KEY_READ (0x20019) contains
  // KEY_QUERY_VALUE (0x1) but not KEY_SET_VALUE (0x2), so such a handle can query values but not
  // set them.
  REGSAM access = 0;
};

std::mutex g_mutex;  // guards the two below
std::map<HKEY, OpenKey> g_keys;
HKEY g_next_handle = 0x1000;
// Also guarded by g_mutex. A later success does not clear it; only TakeHiveError does.
std::optional<HiveError> g_last_error;

// Takes g_mutex itself, and the mutex is not recursive, so the caller must not hold it.
void NoteProblem(const HiveError& e) {
  std::lock_guard lock(g_mutex);
  g_last_error = e;
}

// Copies the entry out, so the lock is free again before any file work and another thread may
// close the handle meanwhile.
bool Resolve(HKEY key, OpenKey& out) {
  if (key == HKEY_CURRENT_USER) {
    out = OpenKey{{}, KEY_ALL_ACCESS};
    return true;
  }
  std::lock_guard lock(g_mutex);
  auto it = g_keys.find(key);
  if (it == g_keys.end()) return false;
  out = it->second;
  return true;
}

HKEY AddHandle(OpenKey key) {
  std::lock_guard lock(g_mutex);
  HKEY h = g_next_handle;
  // Handles run 0x1000, 0x1004, 0x1008 and so on. Being multiples of 4, they never equal
  // HKEY_CURRENT_USER (0x80000001), and closing one does not give its number to the next key.
  g_next_handle += 4;
  g_keys.emplace(h, std::move(key));
  return h;
}

}  // namespace
}  // namespace quba

namespace quba::registry {

// Starts with neither opened nor failed set; the first change sets one of them, and that outcome
// holds for the changes after it.
struct Transaction::State {
  HiveEdit edit;
  bool opened = false;          // the lock is held and the file read
  LONG failed = ERROR_SUCCESS;  // the lock or the file could not be had
  HiveError problem;
};

}  // namespace quba::registry

namespace quba {
namespace {

// The transaction of this thread, if one is gathering changes.
thread_local registry::Transaction::State* t_transaction = nullptr;

// The current hive, or the code of its problem (which is then noted).
LONG Load(registry::SharedHive& out) {
  // Before the first change there is no copy yet, so reads go to the file like those outside a
  // transaction. The pointer made here owns nothing and must not be kept past the call.
  if (auto* tx = t_transaction; tx && tx->opened) {
    // The transaction's copy, changes included (it outlives every call of this thread).
    out = registry::SharedHive(registry::SharedHive(), &tx->edit.hive());
    return ERROR_SUCCESS;
  }
  LONG code = ERROR_SUCCESS;
  auto loaded = registry::LoadSharedHive(registry::HivePath(), &code);
  if (auto* e = std::get_if<HiveError>(&loaded)) {
    NoteProblem(*e);
    return code;
  }
  out = std::move(std::get<registry::SharedHive>(loaded));
  return ERROR_SUCCESS;
}

LONG Update(const std::function<LONG(Hive&)>& change) {
  if (auto* tx = t_transaction) {
    // A failed opening is not tried again: otherwise each further change could wait the full lock
    // time, and a late success would commit only some of the changes.
    if (tx->failed != ERROR_SUCCESS) return tx->failed;
    if (!tx->opened) {
      tx->failed = tx->edit.Open(registry::HivePath(), &tx->problem);
      if (tx->failed != ERROR_SUCCESS) {
        NoteProblem(tx->problem);
        return tx->failed;
      }
      tx->opened = true;
    }
    // Every change checks before it edits, so one that fails leaves the copy as it was.
    return change(tx->edit.hive());
  }
  HiveError problem;
  LONG code = registry::UpdateHive(registry::HivePath(), change, &problem);
  // The reason is filled in only for trouble with the file, so a plain ERROR_FILE_NOT_FOUND from
  // the change itself does not replace the last problem.
  if (!problem.reason.empty()) NoteProblem(problem);
  return code;
}

// The stored spelling of every name on the way to an existing key.
KeyPath StoredPath(const Hive& hive, const KeyPath& path) {
  // The path must exist in this hive, since the result of FindSubkey is used unchecked; callers
  // run Find or Create first.
  KeyPath out;
  const HiveKey* key = &hive.Root();
  for (const std::string& name : path) {
    key = key->FindSubkey(name);
    out.push_back(key->name);
  }
  return out;
}

// Joins a handle's path and a sub-key path; false for a malformed sub-key path.
bool Join(const OpenKey& base, const char* sub, KeyPath& out) {
  KeyPath rest;
  if (!registry::SplitKeyPath(sub ? sub : "", rest)) return false;
  out = base.path;
  out.insert(out.end(), rest.begin(), rest.end());
  return true;
}

// A null name becomes the empty one, the default value; building a string_view straight from a
// null pointer would be undefined.
std::string_view ValueName(const char* name) { return name ? std::string_view(name) : std::string_view(); }

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   HKEY* phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = 0;
  OpenKey base;
  if (!Resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  KeyPath path;
  if (!Join(base, lpSubKey, path)) return ERROR_BAD_PATHNAME;
  registry::SharedHive hive;
  if (LONG code = Load(hive); code != ERROR_SUCCESS) return code;
  // The handle's own key is checked first, to tell a key deleted since it was opened from a
  // sub-key that was never there.
  if (!hive->Find(base.path)) return ERROR_KEY_DELETED;
  if (!hive->Find(path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = AddHandle(OpenKey{StoredPath(*hive, path), samDesired});
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass,
                     DWORD dwOptions, REGSAM samDesired, const void* lpSecurityAttributes,
                     HKEY* phkResult, DWORD* lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = 0;
  if (dwOptions != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  if (!Resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  KeyPath path;
  if (!Join(base, lpSubKey, path)) return ERROR_BAD_PATHNAME;
  // Depth and names are checked on the joined path, counted from the root: a handle three levels
  // down plus a two-level sub-key counts as 5.
  if (path.size() > registry::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  for (const std::string& name : path)
    if (!registry::IsWritableKeyName(name)) return ERROR_INVALID_PARAMETER;
  bool created = false;
  KeyPath stored;
  LONG code = Update([&](Hive& hive) {
    if (!hive.Find(base.path)) return ERROR_KEY_DELETED;
    // The right to create is needed only when the key is missing; opening an existing one passes
    // without it.
    if (!hive.Find(path) && !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    hive.Create(path, &created);
    // Taken inside the change, while the edited hive is at hand; the handle is added only after
    // Update has succeeded.
    stored = StoredPath(hive, path);
    return ERROR_SUCCESS;
  });
  if (code != ERROR_SUCCESS) return code;
  *phkResult = AddHandle(OpenKey{stored, samDesired});
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData) {
  OpenKey key;
  if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  registry::SharedHive hive;
  if (LONG code = Load(hive); code != ERROR_SUCCESS) return code;
  const HiveKey* k = hive->Find(key.path);
  if (!k) return ERROR_KEY_DELETED;
  const HiveValue* v = k->FindValue(ValueName(lpValueName));
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (lpType) *lpType = v->type;
  if (lpcbData) {
    const DWORD size = static_cast<DWORD>(v->data.size());
    if (lpData) {
      // With a 10-byte value and a 4-byte buffer, *lpcbData becomes 10, no data is copied and
      // *lpType is already set. Without lpData the size alone is returned, with ERROR_SUCCESS.
      if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
      }
      if (size) std::memcpy(lpData, v->data.data(), size);
    }
    *lpcbData = size;
  }
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  OpenKey key;
  if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  std::string_view name = ValueName(lpValueName);
  if (!registry::IsWritableValueName(name)) return ERROR_INVALID_PARAMETER;
  if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // The bytes are copied once here and moved into the hive below, which works because Update runs
  // the change at most once.
  std::vector<std::uint8_t> data(lpData, lpData + cbData);
  return Update([&](Hive& hive) {
    HiveKey* k = hive.Find(key.path);
    if (!k) return ERROR_KEY_DELETED;
    k->SetValue(HiveValue{std::string(name), dwType, std::move(data)});
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName) {
  OpenKey key;
  if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string_view name = ValueName(lpValueName);
  return Update([&](Hive& hive) {
    HiveKey* k = hive.Find(key.path);
    if (!k) return ERROR_KEY_DELETED;
    if (k->RemoveValue(name)) return ERROR_SUCCESS;
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey) {
  OpenKey base;
  if (!Resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  KeyPath path;
  if (!Join(base, lpSubKey, path)) return ERROR_BAD_PATHNAME;
  // A handle on a deeper key with no sub-key names passes this test, and that key itself is
  // removed.
  if (path.empty()) return ERROR_ACCESS_DENIED;  // the root stays
  return Update([&](Hive& hive) {
    if (!hive.Find(base.path)) return ERROR_KEY_DELETED;
    return hive.Remove(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  std::lock_guard lock(g_mutex);
  return g_keys.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Only checks the handle; inside a transaction the gathered changes still wait for Commit.
LONG RegFlushKey(HKEY hKey) {
  OpenKey key;
  return Resolve(hKey, key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace quba

namespace quba::registry {

std::optional<HiveError> LastHiveError() {
  std::lock_guard lock(g_mutex);
  return g_last_error;
}

Transaction::Transaction() : state_(std::make_unique<State>()) {
  // A second Transaction on the same thread is not installed: changes keep going to the first, and
  // the second's Commit has nothing to write.
  if (!t_transaction) t_transaction = state_.get();
}

Transaction::~Transaction() {
  // Detaches the thread before the state is freed; the comparison keeps a Transaction that was not
  // installed from detaching the active one.
  if (t_transaction == state_.get()) t_transaction = nullptr;
}

LONG Transaction::Commit(HiveError* problem) {
  // Detached first, so that whatever the outcome, later calls on this thread go to the file.
  if (t_transaction == state_.get()) t_transaction = nullptr;
  State& tx = *state_;
  LONG code = tx.failed;
  if (code == ERROR_SUCCESS && tx.opened) {
    code = tx.edit.Write(&tx.problem);
    if (code != ERROR_SUCCESS) NoteProblem(tx.problem);
  }
  tx.opened = false;
  tx.edit = HiveEdit();  // the lock goes
  if (code != ERROR_SUCCESS && problem) *problem = tx.problem;
  return code;
}

std::optional<HiveError> TakeHiveError() {
  std::lock_guard lock(g_mutex);
  std::optional<HiveError> out = std::move(g_last_error);
  // A moved-from optional still holds a value, so it has to be emptied explicitly.
  g_last_error.reset();
  return out;
}

}  // namespace quba::registry
