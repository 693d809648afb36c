// Where the hive file lives and how it is read and replaced.
//
// The file is $XDG_CONFIG_HOME/quba/user.reg ($HOME/.config when XDG_CONFIG_HOME is
// unset, empty or not absolute). Beside it:
//   user.reg.lock        the advisory lock (flock) every writer holds while it works;
//   user.reg.tmp.XXXXXX  the next content while it is written; renamed over user.reg.
// Readers never lock and never write: a writer puts the whole new text in the
// temporary file, flushes it to disk, renames it over the old file and flushes the
// folder, so a reader sees the old content or the new, never a mix, even when the
// writer is killed halfway. A temporary file left by a killed writer is removed by
// the next writer (it can only be stale: writers hold the lock while theirs exists).
// When user.reg is a symbolic link, the writer replaces the link's final target the same
// way in the target's folder (the temporary file lives there) and the link stays.
// Only a regular file of at most 64 MiB is read; a FIFO, a device or a larger file is
// reported as a malformed hive (opening never waits for a FIFO's writer). A writer waits
// at most 10 s for another writer's lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "system/base/wintypes.h"
#include "system/kernel/files.h"
#include "system/registry/hive.h"

namespace quba::registry {

// The hive file's path for the current environment (read at every call).
std::string HivePath();

// The hive in the file at `path`. A missing file is an empty hive; a file that does not
// parse, is no regular file or is too large, or cannot be read, is a HiveError naming the
// file, and *code (when given) is ERROR_REGISTRY_CORRUPT, ERROR_ACCESS_DENIED or
// ERROR_CANTREAD (a folder in its place, a read error).
std::variant<Hive, HiveError> LoadHive(const std::string& path, LONG* code = nullptr);

// A parsed hive as the calls share it; never changed once made.
using SharedHive = std::shared_ptr<const Hive>;

// LoadHive through this process's cache: the file is read and parsed again only when
// its identity (device, inode), size or modification time differ from those of the
// last read, so a run of calls on an unchanged file reads it once. A problem is kept
// like a hive. A file changed less than a second before it was read is not kept: its
// modification time could still repeat for another change of the same size.
std::variant<SharedHive, HiveError> LoadSharedHive(const std::string& path, LONG* code = nullptr);

// Drops what LoadSharedHive keeps, so the next call reads the file (measurements).
void ForgetSharedHive();

// Under the lock: reads the file (through the cache), lets `change` edit the hive, and
// when `change` returns ERROR_SUCCESS and the hive differs from the file's, replaces
// the file (and keeps the new hive for the next call).
// Returns `change`'s code, ERROR_SUCCESS, or the code of the file's problem
// (ERROR_REGISTRY_CORRUPT for a malformed file, ERROR_CANTREAD / ERROR_CANTWRITE /
// ERROR_ACCESS_DENIED / ERROR_DISK_FULL), which is then described in *problem.
// A malformed file is left exactly as it is.
LONG UpdateHive(const std::string& path, const std::function<LONG(Hive&)>& change,
                HiveError* problem);

// UpdateHive in steps, for several changes written as one: Open takes the lock and reads
// the file, the caller edits hive(), Write replaces the file once when the hive differs
// from what was read and ends the edit (the lock goes; hive() is not to be used after
// it). The lock is held from Open until Write or until the object goes, so no other
// writer comes between the steps; an edit never written leaves the file as it was. Codes
// and problems are those of UpdateHive.
class HiveEdit {
 public:
  LONG Open(const std::string& path, HiveError* problem);
  Hive& hive() { return *hive_; }
  LONG Write(HiveError* problem);

 private:
  std::string path_;
  std::optional<kernel::FileLock> lock_;
  SharedHive before_;
  std::shared_ptr<Hive> hive_;
};

}  // namespace quba::registry
