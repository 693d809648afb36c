// The version calls: a file's VS_VERSIONINFO block, read from the resource table that
// the build links into an executable (the ELF section ".quba_rsrc", entry of type
// RT_VERSION). A file without that section or entry has no version data.
//
// The buffer that GetFileVersionInfoA fills holds the block as it is in the file,
// then the mark "FE2X" and room in which VerQueryValueA places the narrow (UTF-8)
// copies of text values, so the block itself is never changed. Size it with
// GetFileVersionInfoSizeA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "system/base/wintypes.h"
#include "system/kernel/kernel.h"

namespace quba {

// Bytes needed for GetFileVersionInfoA; 0 when the file has no version resource
// (GetLastError then says why). `handle`, when given, is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR file_name, DWORD* handle);

// Fills `data` (`length` bytes). FALSE when there is no version resource or `length`
// is below the block's own size.
BOOL GetFileVersionInfoA(LPCSTR file_name, DWORD handle, DWORD length, void* data);

// Looks up `sub_block` in a buffer filled by GetFileVersionInfoA:
//   "\"                                   VS_FIXEDFILEINFO, length 52
//   "\VarFileInfo\Translation"            the translation pairs, length in bytes
//   "\StringFileInfo\040904E4\FileVersion" the text, zero-terminated; length in bytes
//                                         with the zero, 0 for a value without text
// Keys compare without regard to case. FALSE when the path is not found.
BOOL VerQueryValueA(const void* block, LPCSTR sub_block, void** buffer, UINT* length);

namespace version {

// The raw block of a file, or nullopt.
std::optional<std::vector<std::uint8_t>> read_version_block(const char* file_name);

// The buffer size GetFileVersionInfoSizeA reports for a raw block of `raw` bytes.
std::size_t info_buffer_size(std::size_t raw);

// Lays out `raw` in `out` (out.size() == info_buffer_size(raw.size())).
void fill_info_buffer(std::span<const std::uint8_t> raw, std::span<std::uint8_t> out);

}  // namespace version

}  // namespace quba
