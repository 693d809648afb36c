// The Windows and system directories.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "system/kernel/files.h"
#include "system/kernel/kernel.h"

namespace quba {

namespace {

UINT copy_out(const std::string& s, LPSTR buffer, UINT size) {
  if (s.size() + 1 > size || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<UINT>(s.size() + 1);
  }
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return static_cast<UINT>(s.size());
}

// <prefix> of the running executable (<prefix>/bin/quba); "" when it has no such place.
std::string install_prefix() {
  const std::string exe = kernel::executable_path();
  const std::size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return {};
  const std::string bindir = exe.substr(0, slash);
  const std::size_t up = bindir.find_last_of('/');
  return up == std::string::npos ? std::string() : bindir.substr(0, up);
}

// A user's own Windows directory gets the installation's dancer clip, linked, whenever
// it has none: the installation puts it in <prefix>/share/quba. A link left there by an
// installation that has gone (or moved) is pointed at this one; a file of the user's,
// or a link that still leads to a file, stays as it is.
void link_installed_clip(const std::string& dir) {
  const std::string installed = install_prefix() + "/share/quba/Quba.avi";
  if (!kernel::file_exists(installed)) return;
  std::string clip = kernel::join_path(dir, "Quba.avi");
  if (auto have = kernel::resolve_path(clip)) {
    struct stat st;
    if (kernel::file_exists(*have) || ::lstat(have->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
    if (::unlink(have->c_str()) != 0) return;
    clip = *have;
  }
  (void)::symlink(installed.c_str(), clip.c_str());
}

// The Windows directory, created when missing; "" with *problem when it cannot be had.
std::string windows_dir(std::string& problem) {
  std::string dir;
  if (const char* w = std::getenv("QUBA_WINDIR"); w && *w) {
    dir = w;
  } else {
    const std::string data = kernel::xdg_directory("XDG_DATA_HOME", ".local/share");
    if (data.empty()) {
      problem =
          "There is no Windows directory: neither XDG_DATA_HOME, HOME nor the password database "
          "names an absolute folder";
      return {};
    }
    dir = kernel::join_path(data, "quba");
    if (kernel::make_directories(dir)) link_installed_clip(dir);
  }
  if (auto made = kernel::make_directories(dir); !made) {
    problem = "The Windows directory " + dir + " cannot be created: " + made.reason;
    return {};
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string system_dir() {
  std::string dir;
  if (const char* s = std::getenv("QUBA_SYSDIR"); s && *s) {
    dir = s;
  } else {
    // <prefix>/bin/quba -> <prefix>/lib/quba/system
    dir = install_prefix() + "/lib/quba/system";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  std::string problem;
  const std::string dir = windows_dir(problem);
  if (dir.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return copy_out(dir, buffer, size);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return copy_out(system_dir(), buffer, size); }

namespace kernel {

std::string windows_directory(std::string* problem) {
  std::string why;
  std::string dir = windows_dir(why);
  if (dir.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    if (problem) *problem = why;
  }
  return dir;
}

std::string system_directory() { return system_dir(); }

}  // namespace kernel

}  // namespace quba
