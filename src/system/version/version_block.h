// The version resource: a VS_VERSIONINFO block laid out byte for byte as Windows lays
// it out, built from a description and read back by the version calls.
//
// Block layout (every node DWORD-aligned from the block's start):
//   WORD wLength       node length in bytes, without the padding after it
//   WORD wValueLength  value length: bytes for binary values, UTF-16 units for text
//   WORD wType         0 binary, 1 text
//   WCHAR szKey[]      UTF-16, zero-terminated, then padding to a DWORD
//   Value              then padding to a DWORD
//   Children           nodes
// The root "VS_VERSION_INFO" holds VS_FIXEDFILEINFO (52 bytes) and the children
// "StringFileInfo" (string tables named like "040904E4", holding the strings) and
// "VarFileInfo" ("Translation": pairs of WORD language, WORD code page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quba::version {

inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
inline constexpr std::size_t kFixedInfoSize = 52;

struct FixedFileInfo {
  std::uint32_t dwSignature = kFixedSignature;
  std::uint32_t dwStrucVersion = 0x00010000;
  std::uint32_t dwFileVersionMS = 0;
  std::uint32_t dwFileVersionLS = 0;
  std::uint32_t dwProductVersionMS = 0;
  std::uint32_t dwProductVersionLS = 0;
  std::uint32_t dwFileFlagsMask = 0x3F;
  std::uint32_t dwFileFlags = 0;
  std::uint32_t dwFileOS = 0;
  std::uint32_t dwFileType = 1;  // VFT_APP
  std::uint32_t dwFileSubtype = 0;
  std::uint32_t dwFileDateMS = 0;
  std::uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(FixedFileInfo) == kFixedInfoSize);

struct StringTable {
  std::string name;  // 8 hexadecimal digits: language then code page, e.g. "040904E4"
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8 key, UTF-8 value
};

struct VersionInfo {
  FixedFileInfo fixed;
  std::vector<StringTable> tables;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
};

// The binary block.
std::vector<std::uint8_t> build_block(const VersionInfo& info);

// Reads our textual description of a version resource:
//   FILEVERSION 4.6.2.0        PRODUCTVERSION 4.6.2.0
//   FILEFLAGSMASK 0x3F  FILEFLAGS 0  FILEOS 0  FILETYPE 1  FILESUBTYPE 0
//   BLOCK 040904E4
//   VALUE CompanyName "text"   (belongs to the last BLOCK; "" escapes a quote)
//   TRANSLATION 0x0409 0x04E4
// Blank lines and lines starting with "//" are skipped. On error: nullopt and `error`
// holds "line N: reason".
std::optional<VersionInfo> parse_description(std::string_view text, std::string* error);

// One node of a block, as found by walking it.
struct Node {
  std::size_t offset = 0;  // from the block's start
  std::uint16_t length = 0;
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;
  std::u16string key;
  std::size_t value_offset = 0;
  std::size_t value_bytes = 0;  // bytes of the value as it lies in the block
  std::size_t children_offset = 0;
  std::size_t end = 0;  // offset + length
};

// Reads the node at `offset` within `block[0, limit)`; nullopt when malformed.
std::optional<Node> read_node(std::span<const std::uint8_t> block, std::size_t offset, std::size_t limit);

// Walks a path such as "\" or "\StringFileInfo\040904E4\FileVersion" (keys compare
// without regard to case; "\" and "/" both separate). The node found, or nullopt.
std::optional<Node> find_node(std::span<const std::uint8_t> block, std::string_view path);

// UTF-16 (little-endian units) to UTF-8 and back; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view s);
std::u16string utf8_to_utf16(std::string_view s);

}  // namespace quba::version
