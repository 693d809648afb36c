// Finds a section of an ELF file by name (32- or 64-bit, little-endian), reading only
// the headers and the section itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quba::version {

// Reads `n` bytes at `offset` into `buffer`; false when the file is shorter.
using ReadAt = std::function<bool(std::uint64_t offset, void* buffer, std::size_t n)>;

// Sections larger than this are taken as damage, not as ours.
inline constexpr std::uint64_t kMaxSectionSize = 64u << 20;

// The bytes of the first section called `name`, or nullopt (not ELF, malformed, no such
// section, or a section without file contents).
std::optional<std::vector<std::uint8_t>> read_elf_section(const ReadAt& read, std::string_view name);

// The same on a file, opened with the case fallback of the kernel layer.
std::optional<std::vector<std::uint8_t>> read_elf_section_of_file(const char* path, std::string_view name);

}  // namespace quba::version
