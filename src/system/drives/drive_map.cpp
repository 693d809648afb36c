// Which place each drive letter leads to: C: the root file system, D: onward the optical
// drives libcdio finds, and the links folder over both.
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <cstdlib>
#include <vector>

#include "system/drives/drives.h"
#include "system/kernel/files.h"

namespace quba::drives {

void silence_cdio_log() {
  static const bool quiet = (cdio_log_set_handler([](cdio_log_level_t, const char*) {}), true);
  (void)quiet;
}

namespace {

// The optical drives, in libcdio's order. A scan of all letters asks for each of them:
// the list is kept for two seconds.
std::vector<std::string> optical_devices() {
  static std::mutex mutex;
  static std::vector<std::string> found;
  static std::chrono::steady_clock::time_point taken;
  static bool have = false;
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (have && now - taken < std::chrono::seconds(2)) return found;
  silence_cdio_log();
  found.clear();
  if (char** list = cdio_get_devices(DRIVER_DEVICE)) {
    for (char** p = list; *p; ++p) found.emplace_back(*p);
    cdio_free_device_list(list);
  }
  taken = now;
  have = true;
  return found;
}

bool ends_with_cue(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".cue";
}

// A link of the links folder: what its target is.
std::optional<Place> place_of_link(const std::string& link) {
  struct stat lst{};
  if (::lstat(link.c_str(), &lst) != 0) return std::nullopt;
  std::string target = link;
  if (S_ISLNK(lst.st_mode)) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    target.assign(buf, size_t(n));
    if (target.front() != '/') target = kernel::join_path(links_folder(), target);
  }
  // An image's drive stays a CD-ROM drive when the image is gone: an empty drive.
  if (ends_with_cue(target)) return Place{Place::Kind::CueImage, target};
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) return std::nullopt;
  if (S_ISBLK(st.st_mode)) return Place{Place::Kind::OpticalDevice, target};
  if (S_ISDIR(st.st_mode)) return Place{Place::Kind::Fixed, target};
  return std::nullopt;
}

}  // namespace

std::string links_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/quba/drives";
}

std::optional<Place> place_of(char letter) {
  const char lower = char(std::tolower(static_cast<unsigned char>(letter)));
  if (lower < 'a' || lower > 'z') return std::nullopt;
  const std::string link = links_folder() + "/" + lower + ":";
  struct stat lst{};
  if (::lstat(link.c_str(), &lst) == 0) return place_of_link(link);
  if (lower == 'c') return Place{Place::Kind::Fixed, "/"};
  if (lower < 'd') return std::nullopt;
  const std::vector<std::string> devices = optical_devices();
  const size_t index = size_t(lower - 'd');
  if (index < devices.size()) return Place{Place::Kind::OpticalDevice, devices[index]};
  return std::nullopt;
}

}  // namespace quba::drives
