#include "system/registry/hive_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "system/kernel/files.h"
#include "system/registry/winreg.h"

namespace quba::registry {

namespace {

// The largest hive read: far beyond any real settings file, small enough that a file
// that never ends (or a link to one) cannot take the memory.
constexpr std::uint64_t kMaxHiveSize = 64ull * 1024 * 1024;
// How long a writer waits for another writer's lock before it gives up.
constexpr std::chrono::milliseconds kLockWait{10000};

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

LONG WriteCode(const kernel::FileStatus& s) {
  switch (s.code) {
    case kernel::FileErrc::access_denied:
      return ERROR_ACCESS_DENIED;
    case kernel::FileErrc::no_space:
      return ERROR_DISK_FULL;
    default:
      return ERROR_CANTWRITE;
  }
}

// A read is kept only when the file's last change is at least this far behind the
// moment it was read: file systems keep coarse clocks, so a change of the same size made
// soon after could leave the same stamp.
constexpr std::chrono::nanoseconds kSettled = std::chrono::seconds(1);

struct CachedHive {
  std::string path;
  std::optional<kernel::FileStamp> stamp;  // nullopt: there was no file
  std::variant<SharedHive, HiveError> result;
  LONG code = ERROR_SUCCESS;
};

std::mutex g_cache_mutex;
std::optional<CachedHive> g_cache;

void Remember(const std::string& path, const std::optional<kernel::FileStamp>& stamp,
              const std::variant<SharedHive, HiveError>& result, LONG code) {
  std::lock_guard lock(g_cache_mutex);
  g_cache = CachedHive{path, stamp, result, code};
}

std::chrono::nanoseconds ChangedAt(const kernel::FileStamp& stamp) {
  return std::chrono::seconds(stamp.mtime_sec) + std::chrono::nanoseconds(stamp.mtime_nsec);
}

}  // namespace

std::string HivePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeDir() + "/.config";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/quba/user.reg";
}

std::variant<Hive, HiveError> LoadHive(const std::string& path, LONG* code) {
  auto text = kernel::read_file(path, kMaxHiveSize, kernel::NameMatch::exact);
  if (!text) {
    const kernel::FileStatus& s = text.status;
    if (s.code == kernel::FileErrc::not_found) return Hive{};
    LONG c = ERROR_CANTREAD;
    std::string reason = "cannot read the file: " + s.reason;
    if (s.code == kernel::FileErrc::access_denied) {
      c = ERROR_ACCESS_DENIED;
    } else if (s.code == kernel::FileErrc::too_large ||
               (s.code == kernel::FileErrc::not_regular && s.sys_error != EISDIR)) {
      // A FIFO, a device or a file beyond all reason is no settings file.
      c = ERROR_REGISTRY_CORRUPT;
      reason = s.reason;
    }
    if (code) *code = c;
    return HiveError{path, 0, std::move(reason)};
  }
  auto parsed = ParseHive(*text);
  if (auto* e = std::get_if<HiveError>(&parsed)) {
    e->path = path;
    if (code) *code = ERROR_REGISTRY_CORRUPT;
  }
  return parsed;
}

std::variant<SharedHive, HiveError> LoadSharedHive(const std::string& path, LONG* code) {
  const std::optional<kernel::FileStamp> stamp = kernel::file_stamp(path);
  {
    std::lock_guard lock(g_cache_mutex);
    if (g_cache && g_cache->path == path && g_cache->stamp == stamp) {
      if (code && std::holds_alternative<HiveError>(g_cache->result)) *code = g_cache->code;
      return g_cache->result;
    }
  }
  const auto read_at = std::chrono::system_clock::now().time_since_epoch();
  LONG load_code = ERROR_SUCCESS;
  auto loaded = LoadHive(path, &load_code);
  std::variant<SharedHive, HiveError> result = HiveError{};
  if (auto* hive = std::get_if<Hive>(&loaded))
    result = std::make_shared<const Hive>(std::move(*hive));
  else
    result = std::move(std::get<HiveError>(loaded));
  if (code && load_code != ERROR_SUCCESS) *code = load_code;
  if (!stamp || ChangedAt(*stamp) + kSettled <= read_at) Remember(path, stamp, result, load_code);
  return result;
}

void ForgetSharedHive() {
  std::lock_guard lock(g_cache_mutex);
  g_cache.reset();
}

LONG UpdateHive(const std::string& path, const std::function<LONG(Hive&)>& change,
                HiveError* problem) {
  HiveEdit edit;
  if (LONG code = edit.Open(path, problem); code != ERROR_SUCCESS) return code;
  if (LONG code = change(edit.hive()); code != ERROR_SUCCESS) return code;
  return edit.Write(problem);
}

LONG HiveEdit::Open(const std::string& path, HiveError* problem) {
  path_ = path;
  auto fail = [&](LONG code, std::string reason) {
    if (problem) *problem = HiveError{path, 0, std::move(reason)};
    return code;
  };
  if (auto made = kernel::make_directories(kernel::folder_of(path), 0700); !made)
    return fail(WriteCode(made), "cannot create the folder: " + made.reason);
  auto lock = kernel::FileLock::acquire(path + ".lock", kLockWait);
  if (!lock) return fail(WriteCode(lock.status), "cannot lock the file: " + lock.status.reason);
  lock_.emplace(std::move(*lock));
  kernel::remove_stale_temporaries(path);

  LONG load_code = ERROR_SUCCESS;
  auto loaded = LoadSharedHive(path, &load_code);
  if (auto* e = std::get_if<HiveError>(&loaded)) {
    lock_.reset();
    if (problem) *problem = *e;
    return load_code;
  }
  before_ = std::get<SharedHive>(loaded);
  hive_ = std::make_shared<Hive>(*before_);
  return ERROR_SUCCESS;
}

LONG HiveEdit::Write(HiveError* problem) {
  struct Unlock {
    std::optional<kernel::FileLock>& lock;
    ~Unlock() { lock.reset(); }
  } unlock{lock_};
  if (*hive_ == *before_) return ERROR_SUCCESS;
  if (auto written = kernel::replace_file(path_, SerializeHive(*hive_), 0600); !written) {
    if (problem) *problem = HiveError{path_, 0, "cannot write the file: " + written.reason};
    return WriteCode(written);
  }
  // Under the lock the new file is still the one just written, so it is kept at once.
  if (auto stamp = kernel::file_stamp(path_))
    Remember(path_, stamp, SharedHive(std::move(hive_)), ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

}  // namespace quba::registry
