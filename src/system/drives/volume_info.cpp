// GetDriveTypeA, GetVolumeInformationA and lstrcmpA over the drive map.
#include <sys/statvfs.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "system/base/winerror.h"
#include "system/drives/disc.h"
#include "system/drives/drives.h"
#include "system/kernel/files.h"
#include "system/kernel/kernel.h"

namespace quba {
namespace {

// The letter of a root path "x:\", "x:/" or "x:", else 0.
char root_letter(LPCSTR root) {
  // The tests run left to right and stop at the first mismatch, so a short string is not read past
  // its terminator. A longer path such as "e:\x" gives 0.
  if (!root || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':') return 0;
  if (root[2] != '\0' && !((root[2] == '\\' || root[2] == '/') && root[3] == '\0')) return 0;
  return root[0];
}

// Copies `text` into a caller's buffer of `size` bytes; false when it does not fit.
bool copy_out(const std::string& text, LPSTR buffer, DWORD size) {
  // A null buffer means the caller does not want the text, which counts as success. The size must
  // include the terminator: "Audio CD" needs 9 bytes.
  if (!buffer) return true;
  if (text.size() + 1 > size) {
    if (size > 0) buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// The type of the file system mounted at the longest mount point that holds `path`.
std::string file_system_type(const std::string& path) {
  const auto table = kernel::read_file("/proc/self/mounts", 16 << 20, kernel::NameMatch::exact);
  std::istringstream mounts(table ? *table : std::string());
  std::string line, best_type = "unknown";
  size_t best = 0;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    // The character after the prefix must be a slash, so a mount at /mnt/a holds /mnt/a/b but not
    // /mnt/ab.
    const bool holds = path.compare(0, point.size(), point) == 0 &&
                       (point == "/" || path.size() == point.size() || path[point.size()] == '/');
    // On equal length the later line wins, because a later mount on the same point covers the
    // earlier one.
    if (holds && point.size() >= best) {
      best = point.size();
      best_type = type;
    }
  }
  return best_type;
}

struct Volume {
  std::string label;
  DWORD serial = 0;
  DWORD max_component = 0;
  DWORD flags = 0;
  std::string file_system;
};

}  // namespace

// The disc itself is not opened here, so an empty CD-ROM drive still reports DRIVE_CDROM.
UINT GetDriveTypeA(LPCSTR root) {
  const char letter = root_letter(root);
  if (!letter) return DRIVE_NO_ROOT_DIR;
  const auto place = drives::place_of(letter);
  if (!place) return DRIVE_NO_ROOT_DIR;
  return place->kind == drives::Place::Kind::Fixed ? DRIVE_FIXED : DRIVE_CDROM;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, DWORD* serial,
                           DWORD* max_component_length, DWORD* file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size) {
  const char letter = root_letter(root);
  const auto place = letter ? drives::place_of(letter) : std::nullopt;
  if (!place) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  Volume v;
  if (place->kind == drives::Place::Kind::Fixed) {
    struct statvfs st{};
    if (::statvfs(place->path.c_str(), &st) != 0) {
      SetLastError(ERROR_NOT_READY);
      return 0;
    }
    // Folds the upper half of the file system id into the lower, so both halves count in the
    // 32-bit serial.
    v.serial = DWORD(st.f_fsid ^ (uint64_t(st.f_fsid) >> 32));
    v.max_component = DWORD(st.f_namemax);
    v.flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS;
    if (st.f_flag & ST_RDONLY) v.flags |= FILE_READ_ONLY_VOLUME;
    v.file_system = file_system_type(place->path);
  } else {
    // The disc is opened afresh on each call and closed at the end of this branch, so a changed
    // disc is noticed.
    auto disc = drives::Disc::open(*place);
    if (!disc) {
      SetLastError(ERROR_NOT_READY);
      return 0;
    }
    v.label = disc->all_audio() ? "Audio CD" : disc->data_label();
    v.serial = disc->serial();
    v.max_component = 110;
    v.flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_READ_ONLY_VOLUME;
    v.file_system = "CDFS";
  }
  // Both texts are copied before the numbers are stored, so a text that does not fit leaves the
  // caller's numeric outputs untouched. A fixed drive has an empty label, which still needs one
  // byte.
  if (!copy_out(v.label, volume_name, volume_name_size) ||
      !copy_out(v.file_system, file_system_name, file_system_name_size)) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  if (serial) *serial = v.serial;
  if (max_component_length) *max_component_length = v.max_component;
  if (file_system_flags) *file_system_flags = v.flags;
  return 1;
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
  // Two nulls compare equal. The result of strcmp is reduced to -1, 0 or 1 below, since its
  // magnitude is not specified.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  const int r = std::strcmp(a, b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace quba
