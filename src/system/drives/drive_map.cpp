// Which place each drive letter leads to: C: the root file system, D: onward the optical
// drives libcdio finds, and the links folder over both.
#include <cctype>
#include <chrono>
#include <mutex>
#include <cstdlib>
#include <vector>

#include "system/drives/cdio_library.h"
#include "system/drives/drives.h"
#include "system/kernel/files.h"

namespace quba::drives {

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
  found.clear();
  // Without libcdio no optical drive is found.
  const CdioLibrary* cd = Cdio();
  if (char** list = cd ? cd->get_devices(DRIVER_DEVICE) : nullptr) {
    for (char** p = list; *p; ++p) found.emplace_back(*p);
    cd->free_device_list(list);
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

// What the links folder says of a letter: nullopt when it has no entry for it, else the
// place its entry leads to (none when the entry names no drive).
std::optional<std::optional<Place>> link_override(const std::string& link) {
  const auto target = kernel::link_target(link);
  if (!target) return std::optional<Place>();  // a loop of links: no drive
  if (*target == link && !kernel::file_stamp(link)) return std::nullopt;
  // An image's drive stays a CD-ROM drive when the image is gone: an empty drive.
  if (ends_with_cue(*target)) return Place{Place::Kind::CueImage, *target};
  if (kernel::directory_exists(*target)) return Place{Place::Kind::Fixed, *target};
  if (kernel::block_device_exists(*target)) return Place{Place::Kind::OpticalDevice, *target};
  return std::optional<Place>();
}

}  // namespace

std::string links_folder() {
  // Without any home, the root's place for it.
  std::string base = kernel::xdg_directory("XDG_CONFIG_HOME", ".config");
  if (base.empty()) base = "/.config";
  return base + "/quba/drives";
}

std::optional<Place> place_of(char letter) {
  const char lower = char(std::tolower(static_cast<unsigned char>(letter)));
  if (lower < 'a' || lower > 'z') return std::nullopt;
  if (auto over = link_override(links_folder() + "/" + lower + ":")) return *over;
  if (lower == 'c') return Place{Place::Kind::Fixed, "/"};
  if (lower < 'd') return std::nullopt;
  const std::vector<std::string> devices = optical_devices();
  const size_t index = size_t(lower - 'd');
  if (index < devices.size()) return Place{Place::Kind::OpticalDevice, devices[index]};
  return std::nullopt;
}

}  // namespace quba::drives
