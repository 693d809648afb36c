// Named semaphores as file locks, so that they vanish with their last holder.
//
// Each handle is an open file description of $XDG_RUNTIME_DIR/<name> holding a shared
// flock. Whoever opens it asks first for an exclusive lock without waiting: granted, no
// other handle exists, so this one "creates" the semaphore and turns its lock into a
// shared one; refused, the semaphore already exists and the new handle joins with a
// shared lock. A second lock file, held exclusively for the few calls of one opening,
// keeps two openers from both seeing an empty semaphore while one of them is between
// its exclusive and its shared lock (flock does not convert atomically).
//
// No lock is waited for without a bound: a lock held longer than an opening takes
// (by a stuck or hostile process) makes the call fail, and the program then runs
// without single-instance protection.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "system/kernel/files.h"
#include "system/kernel/handles.h"
#include "system/kernel/kernel.h"

namespace quba {

namespace {

// True when `dir` is a real directory (no link) owned by this user that nobody else
// may change (none of the `foreign` mode bits set), so that nobody else can create,
// hold or swap our lock files in it.
bool is_own_folder(const std::string& dir, mode_t foreign) {
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & foreign) == 0;
}

// A folder only this user can write to: $XDG_RUNTIME_DIR when it is one (ours, not
// writable by group or others), else quba-<uid> in $TMPDIR (or /tmp), made private
// (no access at all for others) and refused when it is anything else.
std::string runtime_dir() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/' && is_own_folder(r, 022)) return r;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  const std::string dir = kernel::join_path(base, "quba-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return is_own_folder(dir, 077) ? dir : std::string();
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

// How long one opening waits, in all, for locks others hold: far longer than the few
// calls another opener holds them for.
constexpr auto kLockPatience = std::chrono::seconds(2);

using Deadline = std::chrono::steady_clock::time_point;

// flock without blocking, tried again every few milliseconds until `deadline`; then it
// fails with EWOULDBLOCK.
int flock_until(int fd, int op, Deadline deadline) {
  while (true) {
    if (::flock(fd, op | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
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
  const Deadline deadline = std::chrono::steady_clock::now() + kLockPatience;
  const int guard = open_lock(path + ".guard");
  if (guard < 0 || flock_until(guard, LOCK_EX, deadline) != 0) {
    if (guard >= 0) ::close(guard);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const int fd = open_lock(path);
  bool existed = false;
  bool ok = fd >= 0;
  if (ok) {
    int first;
    do first = ::flock(fd, LOCK_EX | LOCK_NB);
    while (first != 0 && errno == EINTR);
    if (first == 0) {
      ok = flock_until(fd, LOCK_SH, deadline) == 0;
    } else if (errno == EWOULDBLOCK) {
      existed = true;
      ok = flock_until(fd, LOCK_SH, deadline) == 0;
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
