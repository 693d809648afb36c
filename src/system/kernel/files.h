// Files as a Windows file system shows them to the program.
//
// Names compare exactly, but opening or testing a path whose last component does not
// exist falls back to an entry of the same folder whose name matches without regard to
// (ASCII) case, so "Quba.avi" and "quba.avi" reach the same file. Only the last
// component is matched that way; the folders on the way must exist as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quba::kernel {

// The path as it exists on disk: `path` itself when it exists, else the first entry (in
// byte order of the names) of its folder matching the last component without regard to
// case; nullopt when neither exists.
std::optional<std::string> resolve_path(const std::string& path);

// True when `path` names an existing regular file (after the case fallback).
bool file_exists(const std::string& path);

// True when `path` names an existing directory (exact name).
bool directory_exists(const std::string& path);

// open(2) with the case fallback for an existing file; for O_CREAT on a missing file the
// exact name is created. The descriptor is close-on-exec. -1 and errno on failure.
int open_file(const std::string& path, int flags, int mode = 0644);

// Removes the file (after the case fallback). True on success.
bool delete_file(const std::string& path);

// Joins two parts with one "/" between them.
std::string join_path(std::string_view dir, std::string_view name);

// Creates `path` and its missing parents with `mode`. True when it exists afterwards
// as a directory.
bool make_directories(const std::string& path, unsigned mode = 0755);

// The absolute path of the running executable ("" when it cannot be read).
std::string executable_path();

}  // namespace quba::kernel
