#include "system/registry/hive_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include "system/registry/winreg.h"

namespace quba::registry {

namespace {

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

std::string DirName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ErrnoText(int err) { return std::strerror(err); }

LONG WriteCode(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_CANTWRITE;
  }
}

// mkdir -p, new folders private to the user.
bool MakeDirs(const std::string& dir, int& err) {
  struct stat st{};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    err = ENOTDIR;
    return false;
  }
  std::string parent = DirName(dir);
  if (parent != dir && !MakeDirs(parent, err)) return false;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    err = errno;
    return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the whole file. false with errno set when it cannot; ENOENT for a missing file.
bool ReadAll(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

// Removes temporary files of writers that were killed before their rename. Called
// with the lock held, when no live writer has one.
void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::string prefix = base + ".tmp.";
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
      unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// What tells one state of the file from another without reading it.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st) {
  return FileStamp{true, st.st_dev, st.st_ino, st.st_size,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The stamp of the file at `path` (following links); false when it cannot be looked up.
bool StampPath(const std::string& path, FileStamp& out) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) {
    out = StampOf(st);
    return true;
  }
  out = FileStamp{};
  return errno == ENOENT;
}

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A modification time this close to the moment of reading may be shared by a later
// change of the same size (file systems keep coarse clocks), so such a read is not kept.
constexpr std::int64_t kSettledNs = 1000000000;

struct CachedHive {
  std::string path;
  FileStamp stamp;
  std::variant<SharedHive, HiveError> result;
  LONG code = ERROR_SUCCESS;
};

std::mutex g_cache_mutex;
std::optional<CachedHive> g_cache;

void Remember(const std::string& path, const FileStamp& stamp, const std::variant<SharedHive, HiveError>& result,
              LONG code) {
  std::lock_guard lock(g_cache_mutex);
  g_cache = CachedHive{path, stamp, result, code};
}

class LockFile {
 public:
  explicit LockFile(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      err_ = errno;
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      err_ = errno;
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~LockFile() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  bool held() const { return fd_ >= 0; }
  int error() const { return err_; }

 private:
  int fd_ = -1;
  int err_ = 0;
};

// Writes `text` as the new content of `path`: temporary file, flush, rename, flush
// of the folder. On failure the old file is untouched and errno-like `err` is set.
// *stamp is the new file's stamp.
bool ReplaceFile(const std::string& path, const std::string& text, int& err, FileStamp* stamp) {
  std::string dir = DirName(path);
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  struct stat st{};
  mode_t mode = (stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0600;
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0 && fstat(fd, &st) == 0;
  if (!ok) err = errno;
  if (ok) *stamp = StampOf(st);
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

}  // namespace

std::string HivePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeDir() + "/.config";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/quba/user.reg";
}

std::variant<Hive, HiveError> LoadHive(const std::string& path, LONG* code) {
  std::string text;
  if (!ReadAll(path, text)) {
    int err = errno;
    if (err == ENOENT) return Hive{};
    if (code) *code = (err == EACCES || err == EPERM) ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    return HiveError{path, 0, "cannot read the file: " + ErrnoText(err)};
  }
  auto parsed = ParseHive(text);
  if (auto* e = std::get_if<HiveError>(&parsed)) {
    e->path = path;
    if (code) *code = ERROR_REGISTRY_CORRUPT;
  }
  return parsed;
}

std::variant<SharedHive, HiveError> LoadSharedHive(const std::string& path, LONG* code) {
  FileStamp stamp;
  const bool stamped = StampPath(path, stamp);
  if (stamped) {
    std::lock_guard lock(g_cache_mutex);
    if (g_cache && g_cache->path == path && g_cache->stamp == stamp) {
      if (code && std::holds_alternative<HiveError>(g_cache->result)) *code = g_cache->code;
      return g_cache->result;
    }
  }
  const std::int64_t before = NowNs();
  LONG load_code = ERROR_SUCCESS;
  auto loaded = LoadHive(path, &load_code);
  std::variant<SharedHive, HiveError> result = HiveError{};
  if (auto* hive = std::get_if<Hive>(&loaded))
    result = std::make_shared<const Hive>(std::move(*hive));
  else
    result = std::move(std::get<HiveError>(loaded));
  if (code && load_code != ERROR_SUCCESS) *code = load_code;
  if (stamped && (!stamp.exists || stamp.mtime_ns + kSettledNs <= before)) Remember(path, stamp, result, load_code);
  return result;
}

void ForgetSharedHive() {
  std::lock_guard lock(g_cache_mutex);
  g_cache.reset();
}

LONG UpdateHive(const std::string& path, const std::function<LONG(Hive&)>& change,
                HiveError* problem) {
  auto fail = [&](LONG code, int line, std::string reason) {
    if (problem) *problem = HiveError{path, line, std::move(reason)};
    return code;
  };
  std::string dir = DirName(path);
  int err = 0;
  if (!MakeDirs(dir, err)) return fail(WriteCode(err), 0, "cannot create the folder: " + ErrnoText(err));
  LockFile lock(path + ".lock");
  if (!lock.held()) return fail(WriteCode(lock.error()), 0, "cannot lock the file: " + ErrnoText(lock.error()));
  RemoveStaleTemporaries(dir, BaseName(path));

  LONG load_code = ERROR_SUCCESS;
  auto loaded = LoadSharedHive(path, &load_code);
  if (auto* e = std::get_if<HiveError>(&loaded)) {
    if (problem) *problem = *e;
    return load_code;
  }
  const SharedHive& before = std::get<SharedHive>(loaded);
  auto hive = std::make_shared<Hive>(*before);
  LONG code = change(*hive);
  if (code != ERROR_SUCCESS || *hive == *before) return code;
  FileStamp stamp;
  if (!ReplaceFile(path, SerializeHive(*hive), err, &stamp))
    return fail(WriteCode(err), 0, "cannot write the file: " + ErrnoText(err));
  // The file is ours from its creation to the rename: its stamp is safe to keep at once.
  Remember(path, stamp, SharedHive(std::move(hive)), ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

}  // namespace quba::registry
