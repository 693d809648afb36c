// Files as a Windows file system shows them to the program, and the one place that
// speaks to the operating system about files.
//
// Names compare exactly, but opening or testing a path whose last component does not
// exist falls back to an entry of the same folder whose name matches without regard to
// (ASCII) case, so "Quba.avi" and "quba.avi" reach the same file. When several entries
// match, the smallest name in byte order is taken, so the choice never depends on the
// order a folder lists its entries. Only the last component is matched that way; the
// folders on the way must exist as written.
//
// Reading opens regular files only, without ever blocking: a FIFO, a device or a link to
// one is refused with a reason, as is a file over the caller's size cap. Writing a file
// in place (creating or emptying it, or adding to its end) never blocks either. Replacing a file
// is atomic (a temporary file in the same folder, flushed, renamed over the old one, and
// the folder flushed); through a symbolic link it replaces the link's final target in the
// target's own folder and leaves the link as it is.
//
// Nothing here throws: calls return a FileStatus (or a FileResult holding the value) with
// a code for the program and a reason for people.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quba::kernel {

enum class FileErrc {
  ok = 0,
  not_found,      // no such file or folder
  access_denied,  // permissions, a read-only file system
  not_regular,    // a folder, FIFO, device or socket where a regular file is wanted
  too_large,      // larger than the caller's size cap
  no_space,       // disk full or quota exhausted
  busy,           // a lock held by another process past the wait allowed
  failed,         // anything else (see the reason)
};

struct FileStatus {
  FileErrc code = FileErrc::ok;
  int sys_error = 0;   // the errno behind the code, 0 when there is none
  std::string reason;  // "not a regular file (a FIFO)", "Permission denied", ...
  bool ok() const { return code == FileErrc::ok; }
  explicit operator bool() const { return ok(); }
};

template <class T>
struct FileResult {
  std::optional<T> value;  // set exactly when status.ok()
  FileStatus status;
  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

// How open calls find the file: the case fallback described above, or the name exactly
// as written (the system's own files, which it writes under that name).
enum class NameMatch { any_case, exact };

constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// What a file's identity and last change are, to tell whether someone replaced it.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0;
  bool operator==(const FileStamp&) const = default;
};

// A regular file open for reading; closes it when destroyed.
class InputFile {
 public:
  // Opens `path`. Refuses anything but a regular file (not_regular) without blocking on
  // it, and a file larger than `max_size` bytes (too_large).
  static FileResult<InputFile> open(const std::string& path, std::uint64_t max_size = kNoSizeLimit,
                                    NameMatch match = NameMatch::any_case);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The path opened (after the case fallback) and the file's size when it was opened.
  const std::string& path() const { return path_; }
  std::uint64_t size() const { return stamp_.size; }
  // The identity and change time of the file opened (as file_stamp() gives for a path).
  const FileStamp& stamp() const { return stamp_; }
  // Copies exactly n bytes at `offset` into dst; false when they are not all there.
  bool read_at(std::uint64_t offset, void* dst, std::size_t n) const;
  // The whole file from its start, at most the cap given to open() (too_large beyond:
  // a file that grew after it was opened is still refused).
  FileResult<std::string> read_all() const;

 private:
  InputFile(int fd, std::string path, const FileStamp& stamp, std::uint64_t max_size);
  int fd_ = -1;
  std::string path_;
  FileStamp stamp_;
  std::uint64_t max_size_ = kNoSizeLimit;
};

// The whole content of the regular file at `path` (see InputFile::open).
FileResult<std::string> read_file(const std::string& path, std::uint64_t max_size,
                                  NameMatch match = NameMatch::any_case);

// A file open for writing (the exact name, links followed); closes it when destroyed.
class OutputFile {
 public:
  // Creates the regular file at `path` (mode 0666 less the umask) or empties the one
  // there. Anything but a regular file is refused (not_regular) without blocking on it
  // and left as it is.
  static FileResult<OutputFile> create(const std::string& path);
  // Opens `path` to add to its end, creating a regular file as create() does when nothing
  // is there. A device or a FIFO is written as it is (a log may be /dev/null or a pipe),
  // but never waited on: a FIFO nobody reads fails at once, and a full pipe fails the
  // write instead of blocking it.
  static FileResult<OutputFile> append(const std::string& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `data` at the current end of what was written.
  FileStatus write(std::string_view data);
  // Closes the file, reporting what the close found (a delayed write error).
  FileStatus close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Adds `data` to the end of the file at `path` (see OutputFile::append).
FileStatus append_file(const std::string& path, std::string_view data);

// Replaces the content of `path` (the exact name) atomically with `data` (see above),
// waiting for nothing but the disk. The new file keeps
// the old file's permission bits; a new file gets `mode`. On failure the old content is
// untouched and no temporary file is left.
FileStatus replace_file(const std::string& path, std::string_view data, unsigned mode = 0600);
// Removes temporary files that replace_file of `path` left when its process was killed
// mid-write. Call only while no other writer can be replacing the same file (under the
// caller's own lock).
void remove_stale_temporaries(const std::string& path);
// The file a write to `path` reaches: `path` itself, or the final target of the chain of
// symbolic links it names (relative links resolved against their own folder). Fails with
// `failed` (ELOOP) on a loop.
FileResult<std::string> link_target(const std::string& path);

// An exclusive advisory lock (flock) on the file at `path`, created with mode 0600 when
// missing; released when the object goes.
class FileLock {
 public:
  // Waits for the lock at most `wait` (busy when another process holds it longer).
  static FileResult<FileLock> acquire(const std::string& path, std::chrono::milliseconds wait);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates `path` and its missing parents with `mode` (mkdir -p). ok when it exists
// afterwards as a folder; a file in the way fails with ENOTDIR.
FileStatus make_directories(const std::string& path, unsigned mode = 0755);

// The names in folder `dir` (without "." and ".."), sorted by byte order.
FileResult<std::vector<std::string>> list_folder(const std::string& dir);

// The stamp of what `path` names (following links, exact name); nullopt when missing.
std::optional<FileStamp> file_stamp(const std::string& path);

// The path as it exists on disk: `path` itself when it exists, else the smallest name
// (in byte order) of its folder matching the last component without regard to case;
// nullopt when neither exists.
std::optional<std::string> resolve_path(const std::string& path);

// True when `path` names an existing regular file (after the case fallback).
bool file_exists(const std::string& path);

// True when `path` names an existing directory (exact name).
bool directory_exists(const std::string& path);

// True when `path` names a block device such as a disc drive (links followed, exact name).
bool block_device_exists(const std::string& path);

// Removes the file (after the case fallback). True on success, else errno is set.
bool delete_file(const std::string& path);

// The user's home folder: $HOME when it holds an absolute path, else the home the password
// database gives the user running the program; "" when neither names one.
std::string home_directory();
// A base folder of the XDG layout: $variable when it holds an absolute path, else
// `under_home` (".config", ".local/share", ".local/state") in home_directory(); "" without
// either. No trailing "/".
std::string xdg_directory(const char* variable, std::string_view under_home);

// Joins two parts with one "/" between them.
std::string join_path(std::string_view dir, std::string_view name);

// The folder part of `path` ("." without a "/", "/" for a file in the root) and the last
// component.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

// The absolute path of the running executable ("" when it cannot be read).
std::string executable_path();

// For tests: called with each folder replace_file flushed after its rename (null: none).
void set_folder_sync_observer(void (*observer)(const std::string& folder));

}  // namespace quba::kernel
