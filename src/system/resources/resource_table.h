// The packed form of the program's resources: one table that the build links into the
// executable as the section ".quba_rsrc" and that the version layer finds again in the
// executable file.
//
// Layout, all numbers 32-bit little-endian, offsets from the start of the table:
//   "QUBARSRC" magic (8 bytes), u32 format version (1), u32 entry count,
//   entries: u32 type offset, u32 type length, u32 name offset, u32 name length,
//            u32 data offset, u32 data size
//   then the texts and the data (each datum aligned to 8 bytes).
// Types and names are stored as text: a numbered type or name as "#" and its decimal
// number ("#10" for RCDATA, "#1" for the version resource), a named one as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quba::resources {

inline constexpr char kSectionName[] = ".quba_rsrc";
inline constexpr std::uint32_t kFormatVersion = 1;

// Numbered resource types, as Windows numbers them.
inline constexpr std::uint16_t kTypeBitmap = 2;
inline constexpr std::uint16_t kTypeRcData = 10;
inline constexpr std::uint16_t kTypeVersion = 16;

struct Entry {
  std::string type;
  std::string name;
  std::vector<std::uint8_t> data;
};

struct EntryView {
  std::string_view type;
  std::string_view name;
  std::span<const std::uint8_t> data;
};

// Packs `entries` in order.
std::vector<std::uint8_t> pack_table(const std::vector<Entry>& entries);

// Reads a table; nullopt when the bytes are not a well-formed table (every offset is
// checked against `bytes`). The views point into `bytes`.
std::optional<std::vector<EntryView>> read_table(std::span<const std::uint8_t> bytes);

// The first entry whose type and name equal the given ones without regard to ASCII case.
const EntryView* find_entry(const std::vector<EntryView>& table, std::string_view type,
                            std::string_view name);

// "#<n>" for a number.
std::string numbered(unsigned n);

}  // namespace quba::resources
