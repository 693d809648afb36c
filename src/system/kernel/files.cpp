/*
 * Reads, writes, replaces, locks and finds files through POSIX calls, turning errno values into a
 * status with a code and a readable reason. Reading opens a file once, checks it through its
 * descriptor and then works by offset; writing either goes straight into the file or builds a
 * temporary beside it and renames that over the target. The path helpers at the end serve the
 * rest, above all the search that finds a name in another letter case. The classes own their
 * descriptors, with -1 for none, and close them when destroyed. At the bottom the Win32 deletion
 * call translates errno to a last-error code.
 */
#include "system/kernel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "system/kernel/kernel.h"

namespace quba::kernel {

namespace {

// Atomic, so that it can be set on one thread while replace_file reads it on another; null means
// nobody listens.
std::atomic<void (*)(const std::string&)> g_sync_observer{nullptr};

// Follows links: a link whose target is gone counts as missing here, though its name is still in
// the folder.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The errno must be passed in before another call, such as close, can change it.
FileStatus status_of(int err) {
  FileStatus s;
  s.sys_error = err;
  s.reason = std::strerror(err);
  switch (err) {
    // An errno of 0 still yields a failure, so a caller that got here by an error path never
    // reports success by accident.
    case 0:
      s.code = FileErrc::failed;
      s.reason = "unknown error";
      break;
    case ENOENT:
      s.code = FileErrc::not_found;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      s.code = FileErrc::access_denied;
      break;
    case ENOSPC:
    case EDQUOT:
      s.code = FileErrc::no_space;
      break;
    default:
      s.code = FileErrc::failed;
      break;
  }
  return s;
}

FileStatus status(FileErrc code, std::string reason) {
  FileStatus s;
  s.code = code;
  s.reason = std::move(reason);
  return s;
}

// Leaves the value empty; the status alone tells what went wrong.
template <class T>
FileResult<T> failure(FileStatus s) {
  FileResult<T> r;
  r.status = std::move(s);
  return r;
}

template <class T>
FileResult<T> success(T value) {
  FileResult<T> r;
  r.value.emplace(std::move(value));
  return r;
}

// Meant for a mode that is already known not to be a regular file; a regular one would also end at
// the last line.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

FileStatus not_regular(mode_t mode) {
  FileStatus s = status(FileErrc::not_regular, std::string("not a regular file (") + kind_of(mode) + ")");
  // No system call failed at this point, so an errno is chosen to match: EISDIR for a folder,
  // EINVAL for the other kinds.
  s.sys_error = S_ISDIR(mode) ? EISDIR : EINVAL;
  return s;
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Whole mebibytes only, so the limit is never rounded: 2097152 gives "2 MiB", while 1572864
  // stays "1572864 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Device and inode tell which file it is, size and modification time whether it was rewritten.
// After replace_file the path leads to a new inode, so its stamp differs even when the contents
// are the same.
FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

FileStatus too_large(std::uint64_t max_size) {
  return status(FileErrc::too_large, "the file is larger than " + size_text(max_size));
}

// One write may take just part of the data, so the rest is offered again until nothing is left. On
// failure errno is left for the caller, and what was written before stays in the file.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// `file` with its folder written as the folder's real path (no "..", no links), when
// the folder exists.
std::string with_real_folder(const std::string& file) {
  char buf[PATH_MAX];
  // Only the folder is resolved; the last name is kept as it is, so the file itself need not
  // exist.
  if (!::realpath(folder_of(file).c_str(), buf)) return file;
  return join_path(buf, name_of(file));
}

}  // namespace

// --- reading -------------------------------------------------------------------------

InputFile::InputFile(int fd, std::string path, const FileStamp& stamp, std::uint64_t max_size)
    : fd_(fd), path_(std::move(path)), stamp_(stamp), max_size_(max_size) {}

// The source is left with -1, so its destructor does not close the descriptor that has moved here.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      stamp_(other.stamp_),
      max_size_(other.max_size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Without this test, assigning an object to itself would close the descriptor it goes on using.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    stamp_ = other.stamp_;
    max_size_ = other.max_size_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

FileResult<InputFile> InputFile::open(const std::string& path, std::uint64_t max_size,
                                      NameMatch match) {
  if (path.empty()) return failure<InputFile>(status_of(ENOENT));
  // When no name matches, the path is opened as given, so that the error comes from the system
  // call itself.
  const auto real = match == NameMatch::any_case ? resolve_path(path) : std::nullopt;
  const std::string& target = real ? *real : path;
  // Non-blocking, so that opening a FIFO returns at once (a FIFO without a writer would
  // otherwise wait forever); it is refused below like every other non-regular file.
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failure<InputFile>(status_of(errno));
  struct stat st{};
  // Asks about the open descriptor, not the path: the file checked is then the file read, even if
  // the name is given to another one meanwhile.
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return failure<InputFile>(status_of(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failure<InputFile>(not_regular(st.st_mode));
  }
  // The file is known to be regular now, so the flag that guarded the opening is taken off again.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return failure<InputFile>(status_of(err));
  }
  const FileStamp stamp = stamp_of(st);
  // A file of exactly max_size bytes is accepted.
  if (stamp.size > max_size) {
    ::close(fd);
    return failure<InputFile>(too_large(max_size));
  }
  return success(InputFile(fd, target, stamp, max_size));
}

// All or nothing: reaching the end of the file before n bytes gives false, with dst perhaps partly
// filled. pread leaves the file position alone, so calls do not disturb each other or read_all.
bool InputFile::read_at(std::uint64_t offset, void* dst, std::size_t n) const {
  auto* out = static_cast<char*>(dst);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

FileResult<std::string> InputFile::read_all() const {
  std::string out;
  // Only a first guess at the size; the loop reads to the actual end, since the file may have
  // grown or shrunk since it was opened.
  out.reserve(static_cast<std::size_t>(std::min(stamp_.size, max_size_)));
  char buf[65536];
  std::uint64_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure<std::string>(status_of(errno));
    }
    if (n == 0) break;
    offset += static_cast<std::uint64_t>(n);
    // Checked before appending, so the result never exceeds the limit. With max_size 100000, a
    // first read of 65536 passes, and a second of 34465 makes 100001 and is refused.
    if (offset > max_size_) return failure<std::string>(too_large(max_size_));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return success(std::move(out));
}

FileResult<std::string> read_file(const std::string& path, std::uint64_t max_size, NameMatch match) {
  auto file = InputFile::open(path, max_size, match);
  if (!file) return failure<std::string>(std::move(file.status));
  return file->read_all();
}

// --- writing in place ----------------------------------------------------------------

namespace {

// The failure of opening `path` for writing with errno `err`: a FIFO without a reader
// (ENXIO under O_NONBLOCK) is named as such.
FileStatus open_for_writing_failed(const std::string& path, int err) {
  struct stat st{};
  // The path is looked at again only for ENXIO; other errors already explain themselves.
  if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    FileStatus s = status(FileErrc::not_regular, "nobody reads the FIFO");
    s.sys_error = err;
    return s;
  }
  return status_of(err);
}

}  // namespace

FileResult<OutputFile> OutputFile::create(const std::string& path) {
  if (path.empty()) return failure<OutputFile>(status_of(ENOENT));
  // Not truncated at open: only once fstat shows a regular file is it emptied. Non-blocking,
  // so that a FIFO there is refused at once instead of waiting for a reader.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int err = errno;
    struct stat st{};
    // A FIFO without a reader fails in open itself, before fstat can see it, so its kind is found
    // through the path.
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0) return failure<OutputFile>(not_regular(st.st_mode));
    return failure<OutputFile>(status_of(err));
  }
  struct stat st{};
  // The steps below record their errno here and share one close at the end; a non-regular file
  // leaves early with its own status.
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failure<OutputFile>(not_regular(st.st_mode));
  } else if (::ftruncate(fd, 0) != 0) {
    err = errno;
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err != 0) {
    ::close(fd);
    return failure<OutputFile>(status_of(err));
  }
  return success(OutputFile(fd));
}

FileResult<OutputFile> OutputFile::append(const std::string& path) {
  if (path.empty()) return failure<OutputFile>(status_of(ENOENT));
  // O_NONBLOCK stays on: it changes nothing for a regular file, and a pipe or terminal
  // behind the path must never hold the writer.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return failure<OutputFile>(open_for_writing_failed(path, errno));
  return success(OutputFile(fd));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

// A failure can leave part of the data written. An object that was closed or moved from answers
// EBADF.
FileStatus OutputFile::write(std::string_view data) {
  if (fd_ < 0) return status_of(EBADF);
  if (!write_all(fd_, data)) return status_of(errno);
  return {};
}

FileStatus OutputFile::close() {
  if (fd_ < 0) return {};
  // Given up before closing, so a failed close is not repeated by the destructor, which might then
  // hit a descriptor reused elsewhere. A second call finds -1 and succeeds.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return status_of(errno);
  return {};
}

FileStatus append_file(const std::string& path, std::string_view data) {
  auto file = OutputFile::append(path);
  if (!file) return file.status;
  FileStatus written = file->write(data);
  FileStatus closed = file->close();
  // The first failure wins: an error in closing is reported only when the writing went well.
  return written ? closed : written;
}

// --- replacing -----------------------------------------------------------------------

FileResult<std::string> link_target(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    // A path that does not exist ends the search successfully, so a new file can be created there,
    // or at the missing target of a link. A path that is no link comes back unchanged.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return success(hops == 0 ? std::move(p) : with_real_folder(p));
    }
    // One byte more than the link's reported length, so that a completely filled buffer shows it
    // has grown: for 12 characters the buffer has 13, and reading 13 means looking again. Some
    // file systems report 0, hence PATH_MAX.
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n < 0) return failure<std::string>(status_of(errno));
    if (static_cast<std::size_t>(n) >= link.size()) {
      --hops;  // the link changed meanwhile: look again
      continue;
    }
    link.resize(static_cast<std::size_t>(n));
    // A relative link counts from the folder holding it: /a/b/f pointing to ../c/g becomes
    // /a/b/../c/g, which with_real_folder tidies at the end.
    p = link.front() == '/' ? link : join_path(folder_of(p), link);
  }
  return failure<std::string>(status_of(ELOOP));
}


// Readers see either the old contents or the new, never a mixture, because the finished temporary
// takes the name in one rename. When the path is a link, its target is replaced and the link
// stays.
FileStatus replace_file(const std::string& path, std::string_view data, unsigned mode) {
  auto target = link_target(path);
  if (!target) return target.status;
  const std::string& file = *target;
  // In the target's own folder, since rename cannot cross file systems.
  std::string tmp = file + ".tmp.XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return status_of(errno);
  struct stat st{};
  // An existing file keeps its permission bits; `mode` counts only for a new one. They are set
  // with fchmod because mkostemp creates the file as 0600, and fchmod ignores the umask.
  const mode_t bits = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(mode & 07777);
  int err = 0;
  // The data must be on disk before the rename, or a crash could leave the name leading to an
  // incomplete file.
  if (::fchmod(fd, bits) != 0 || !write_all(fd, data) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), file.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return status_of(err);
  }
  // The rename is durable only once the folder's entry is on disk too.
  const std::string dir = folder_of(file);
  // The new file is in place by now, so failing to open or sync the folder does not turn the
  // result into a failure.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
    if (auto observer = g_sync_observer.load()) observer(dir);
  }
  return {};
}

// Matches the names replace_file makes: for cfg.ini, everything beginning with cfg.ini.tmp. is
// removed. A leftover looks the same as a temporary still being written, so no replacement of that
// file may be under way.
void remove_stale_temporaries(const std::string& path) {
  auto target = link_target(path);
  const std::string file = target ? *target : path;
  const std::string dir = folder_of(file);
  const std::string prefix = name_of(file) + ".tmp.";
  auto names = list_folder(dir);
  if (!names) return;
  for (const std::string& name : *names) {
    if (name.compare(0, prefix.size(), prefix) == 0) ::unlink(join_path(dir, name).c_str());
  }
}

void set_folder_sync_observer(void (*observer)(const std::string& folder)) {
  g_sync_observer.store(observer);
}

// --- locking -------------------------------------------------------------------------

FileResult<FileLock> FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
  // The file serves only as something to lock; nothing is written to it, and it stays behind after
  // the release.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return failure<FileLock>(status_of(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    // Tested after a failed attempt, so a wait of 0 still tries once.
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      if (err == EWOULDBLOCK) {
        FileStatus s = status(FileErrc::busy, "another process holds the lock " + path);
        s.sys_error = err;
        return failure<FileLock>(std::move(s));
      }
      return failure<FileLock>(status_of(err));
    }
    std::this_thread::sleep_for(pause);
    // Pauses grow 1, 2, 4, 8, 16 and then stay at 20 ms, which keeps both the delay after a
    // release and the polling small.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return success(FileLock(fd));
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// --- folders and names ---------------------------------------------------------------

FileStatus make_directories(const std::string& path, unsigned mode) {
  if (path.empty()) return status_of(ENOENT);
  if (directory_exists(path)) return {};
  std::size_t pos = 0;
  while (true) {
    // Creates one level after another: /a/b/c gives /a, /a/b and /a/b/c. Starting one past `pos`
    // skips the leading slash.
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    // EEXIST is no error, as the level may have been there or another process may have just made
    // it.
    if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return status_of(errno);
    if (pos == std::string::npos) break;
  }
  // Catches a path whose last name exists but is not a folder, which EEXIST let through.
  if (!directory_exists(path)) return status_of(ENOTDIR);
  return {};
}

FileResult<std::vector<std::string>> list_folder(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), &::closedir);
  if (!d) return failure<std::vector<std::string>>(status_of(errno));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  // readdir has no fixed order; sorting by bytes makes the result repeatable.
  std::sort(names.begin(), names.end());
  return success(std::move(names));
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

// Only the last name is matched without regard to case; the folders before it must be spelled
// exactly. An exact match that exists wins without a search.
std::optional<std::string> resolve_path(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (exists(path)) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::string base = name_of(path);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder_of(path).c_str()), &::closedir);
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  // The entries are compared by name alone, so a link leading nowhere is found here although
  // exists() refused it.
  while (const dirent* e = ::readdir(d.get())) {
    if (::strcasecmp(e->d_name, base.c_str()) != 0) continue;
    // Among several matches the smallest in byte order is taken, whatever order readdir gives: for
    // Readme, README comes before readme.
    if (!best || std::string_view(e->d_name) < *best) best = e->d_name;
  }
  if (!best) return std::nullopt;
  if (slash == std::string::npos) return *best;
  return path.substr(0, slash + 1) + *best;
}

// Accepts another letter case, unlike the folder and device tests below, which need the exact
// name.
bool file_exists(const std::string& path) {
  auto real = resolve_path(path);
  struct stat st;
  return real && ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool block_device_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool delete_file(const std::string& path) {
  auto real = resolve_path(path);
  if (!real) {
    // Set by hand, as the search leaves no dependable errno and DeleteFileA reads it afterwards.
    errno = ENOENT;
    return false;
  }
  return ::unlink(real->c_str()) == 0;
}

std::string home_directory() {
  // A relative HOME is ignored, and the password database is asked instead.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  // Holds the strings that `pw` points to, so it must live until the folder has been copied into
  // the result.
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string xdg_directory(const char* variable, std::string_view under_home) {
  std::string dir;
  if (const char* value = std::getenv(variable); value && value[0] == '/') {
    dir = value;
  } else {
    const std::string home = home_directory();
    if (home.empty()) return {};
    dir = join_path(home, under_home);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Puts exactly one slash between when `dir` ends in at most one. An empty `dir` gives a path from
// the root, which is why folder_of answers "." and not "".
std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// Together with name_of: a/b gives a and b, /b gives / and b, plain b gives . and b, and a/b/
// gives a/b and an empty name.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string executable_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length comes from its result.
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace quba::kernel

namespace quba {

BOOL DeleteFileA(LPCSTR file_name) {
  if (!file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (kernel::delete_file(file_name)) return 1;
  // Errno is read straight after the failed deletion, before another call can change it; anything
  // but a refusal of access is reported as file not found.
  SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  return 0;
}

}  // namespace quba
