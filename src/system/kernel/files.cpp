#include "system/kernel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "system/kernel/kernel.h"

namespace quba::kernel {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> resolve_path(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (exists(path)) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d.get())) {
    if (::strcasecmp(e->d_name, base.c_str()) != 0) continue;
    if (!best || std::string_view(e->d_name) < *best) best = e->d_name;
  }
  if (!best) return std::nullopt;
  if (slash == std::string::npos) return *best;
  return path.substr(0, slash + 1) + *best;
}

bool file_exists(const std::string& path) {
  auto real = resolve_path(path);
  struct stat st;
  return real && ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int open_file(const std::string& path, int flags, int mode) {
  auto real = resolve_path(path);
  const std::string& target = real ? *real : path;
  return ::open(target.c_str(), flags | O_CLOEXEC, mode);
}

bool delete_file(const std::string& path) {
  auto real = resolve_path(path);
  return real && ::unlink(real->c_str()) == 0;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

bool make_directories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (directory_exists(path)) return true;
  std::size_t pos = 0;
  while (true) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  return directory_exists(path);
}

std::string executable_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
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
  SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  return 0;
}

}  // namespace quba
