// Named semaphores as file locks, so that they vanish with their last holder.
//
// Each handle is an open file description of $XDG_RUNTIME_DIR/<name> holding a shared
// flock. Whoever opens it asks first for an exclusive lock without waiting: granted, no
// other handle exists, so this one "creates" the semaphore and turns its lock into a
// shared one; refused, the semaphore already exists and the new handle joins with a
// shared lock. A second lock file, held exclusively for the few calls of one opening,
// keeps two openers from both seeing an empty semaphore while one of them is between
// its exclusive and its shared lock (flock does not convert atomically).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "system/kernel/files.h"
#include "system/kernel/handles.h"
#include "system/kernel/kernel.h"

namespace quba {

namespace {

// A folder only this user can write to: $XDG_RUNTIME_DIR, else quba-<uid> in $TMPDIR
// (or /tmp), which
// must be a real directory (no link) owned by this user with no access for others, so
// that nobody else can pre-create it and hold or swap our lock files.
std::string runtime_dir() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/' && kernel::directory_exists(r))
    return r;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  const std::string dir = kernel::join_path(base, "quba-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return dir;
}

// Names may carry "\" or "/" ("Global\Name"); neither may walk out of the folder.
std::string file_name_for(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) out += (*p == '/' || *p == '\\') ? '_' : *p;
  if (out == "." || out == "..") out = "_" + out;
  return out;
}

int open_lock(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int flock_retry(int fd, int op) {
  int r;
  do r = ::flock(fd, op);
  while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

HANDLE CreateSemaphoreA(void*, LONG initial_count, LONG maximum_count, LPCSTR name) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!name || !*name) {
    SetLastError(ERROR_SUCCESS);
    return kernel::new_handle(kernel::HandleKind::kSemaphore, -1);
  }
  const std::string dir = runtime_dir();
  if (dir.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::string path = kernel::join_path(dir, file_name_for(name));
  const int guard = open_lock(path + ".guard");
  if (guard < 0 || flock_retry(guard, LOCK_EX) != 0) {
    if (guard >= 0) ::close(guard);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const int fd = open_lock(path);
  bool existed = false;
  bool ok = fd >= 0;
  if (ok) {
    if (flock_retry(fd, LOCK_EX | LOCK_NB) == 0) {
      ok = flock_retry(fd, LOCK_SH) == 0;
    } else if (errno == EWOULDBLOCK) {
      existed = true;
      ok = flock_retry(fd, LOCK_SH) == 0;
    } else {
      ok = false;
    }
  }
  ::close(guard);  // releases the guard lock
  if (!ok) {
    if (fd >= 0) ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  HANDLE h = kernel::new_handle(kernel::HandleKind::kSemaphore, fd);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace quba
