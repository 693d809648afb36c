#include "system/registry/hive_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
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

LONG UpdateHive(const std::string& path, const std::function<LONG(Hive&)>& change,
                HiveError* problem) {
  auto fail = [&](LONG code, int line, std::string reason) {
    if (problem) *problem = HiveError{path, line, std::move(reason)};
    return code;
  };
  if (auto made = kernel::make_directories(kernel::folder_of(path), 0700); !made)
    return fail(WriteCode(made), 0, "cannot create the folder: " + made.reason);
  auto lock = kernel::FileLock::acquire(path + ".lock", kLockWait);
  if (!lock) return fail(WriteCode(lock.status), 0, "cannot lock the file: " + lock.status.reason);
  kernel::remove_stale_temporaries(path);

  LONG load_code = ERROR_SUCCESS;
  auto loaded = LoadHive(path, &load_code);
  if (auto* e = std::get_if<HiveError>(&loaded)) {
    if (problem) *problem = *e;
    return load_code;
  }
  Hive& hive = std::get<Hive>(loaded);
  const Hive before = hive;
  LONG code = change(hive);
  if (code != ERROR_SUCCESS || hive == before) return code;
  if (auto written = kernel::replace_file(path, SerializeHive(hive), 0600); !written)
    return fail(WriteCode(written), 0, "cannot write the file: " + written.reason);
  return ERROR_SUCCESS;
}

}  // namespace quba::registry
