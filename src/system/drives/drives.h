// Drive letters and what a drive holds, as the program's Windows calls see them.
//
// Letters map to Linux places:
//   C:        the root file system
//   D: ...    the optical drives libcdio finds, in its order
// A folder $XDG_CONFIG_HOME/quba/drives/ (default ~/.config/quba/drives/) of links named
// "d:" ... "z:" overrides that map letter by letter. A link may point at
//   - a block device: a CD-ROM drive (the disc in it is read through libcdio),
//   - a CUE sheet (name ending in .cue): a CD-ROM drive holding that image's disc; when the
//     sheet or its BIN is gone the drive is an empty CD-ROM drive,
//   - a folder: a fixed drive with that folder as its root.
// A link whose target is none of these names no drive.
//
// A disc whose tracks are all audio reports the label "Audio CD" and a serial number made
// from its table of contents, so the same disc always has the same serial.
#pragma once

#include <optional>
#include <string>

#include "system/base/wintypes.h"
#include "system/kernel/kernel.h"

namespace quba {

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x00000004;
constexpr DWORD FILE_PERSISTENT_ACLS = 0x00000008;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;

// The type of the drive whose root is `root` ("e:\", "e:/" or "e:"; either case).
// DRIVE_NO_ROOT_DIR for a letter that names no drive or a path that is no drive root.
UINT GetDriveTypeA(LPCSTR root);

// The volume of the drive at `root`. Every out pointer may be null (with its size 0 for
// the buffers). FALSE with GetLastError() ERROR_NOT_READY for an empty drive or a disc
// that cannot be read, ERROR_PATH_NOT_FOUND for no drive; a buffer too small for its
// text gives ERROR_BAD_LENGTH and is left empty.
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, DWORD* serial,
                           DWORD* max_component_length, DWORD* file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size);

// Compares two strings as the Windows call does for the program's ASCII texts: <0, 0, >0.
// A null pointer sorts before every string.
int lstrcmpA(LPCSTR a, LPCSTR b);

namespace drives {

// Where a letter leads.
struct Place {
  enum class Kind { Fixed, OpticalDevice, CueImage };
  Kind kind;
  std::string path;  // folder root, device node, or CUE sheet
};

// The place of drive `letter` (either case), nullopt when the letter names no drive.
std::optional<Place> place_of(char letter);

// The links folder: $XDG_CONFIG_HOME/quba/drives (default ~/.config/quba/drives).
std::string links_folder();

}  // namespace drives
}  // namespace quba
