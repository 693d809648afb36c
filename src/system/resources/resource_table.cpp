/*
 * Builds and parses the resource table as one block of bytes. Packing reserves the header and the
 * entry records first, then appends texts and data behind them and fills each record with the
 * offsets it got. Reading checks the header, the count and the ranges before it makes views, so
 * the caller's bytes must outlive the result. Lookup is a linear scan over those views.
 */
#include "system/resources/resource_table.h"

#include <cstring>

namespace quba::resources {

namespace {

constexpr char kMagic[8] = {'Q', 'U', 'B', 'A', 'R', 'S', 'R', 'C'};
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kEntrySize = 24;

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  // The casts come before the shifts because a plain byte is promoted to int, where 0x80 shifted
  // by 24 runs into the sign bit. The caller must know that four bytes exist at this offset.
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters fold, whatever the locale: "rcData" equals "RCDATA", but bytes above 127
    // must match exactly.
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string numbered(unsigned n) { return "#" + std::to_string(n); }

std::vector<std::uint8_t> pack_table(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> out(kHeaderSize + kEntrySize * entries.size(), 0);
  std::memcpy(out.data(), kMagic, 8);
  put32(out, 8, kFormatVersion);
  put32(out, 12, static_cast<std::uint32_t>(entries.size()));
  auto append = [&out](const void* p, std::size_t n, std::size_t align) {
    while (out.size() % align) out.push_back(0);
    // The position is returned as an offset, since a later insertion may move the vector's memory.
    const std::size_t at = out.size();
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
    return at;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // With a single entry of type "#10" and name "A", the record is at 16, the type text at 40,
    // the name at 43, and the data moves up from 44 to 48 for its alignment.
    const std::size_t base = kHeaderSize + kEntrySize * i;
    const std::size_t type_at = append(e.type.data(), e.type.size(), 1);
    const std::size_t name_at = append(e.name.data(), e.name.size(), 1);
    const std::size_t data_at = append(e.data.data(), e.data.size(), 8);
    put32(out, base + 0, static_cast<std::uint32_t>(type_at));
    put32(out, base + 4, static_cast<std::uint32_t>(e.type.size()));
    put32(out, base + 8, static_cast<std::uint32_t>(name_at));
    put32(out, base + 12, static_cast<std::uint32_t>(e.name.size()));
    put32(out, base + 16, static_cast<std::uint32_t>(data_at));
    put32(out, base + 20, static_cast<std::uint32_t>(e.data.size()));
  }
  while (out.size() % 8) out.push_back(0);
  return out;
}

std::optional<std::vector<EntryView>> read_table(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 8) != 0) return std::nullopt;
  if (get32(bytes, 8) != kFormatVersion) return std::nullopt;
  const std::uint64_t count = get32(bytes, 12);
  // Dividing the space left avoids an overflowing product and bounds the reserve below by the real
  // input: 64 bytes have room for (64 - 16) / 24 = 2 records. A count of 0 is valid and gives an
  // empty table.
  if (count > (bytes.size() - kHeaderSize) / kEntrySize) return std::nullopt;
  auto in_range = [&bytes](std::uint64_t at, std::uint64_t n) {
    // The first test keeps the subtraction from wrapping; adding the offset and the length is
    // avoided altogether.
    return at <= bytes.size() && n <= bytes.size() - at;
  };
  std::vector<EntryView> table;
  table.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t base = kHeaderSize + kEntrySize * i;
    std::uint32_t f[6];
    for (int k = 0; k < 6; ++k) f[k] = get32(bytes, base + 4 * k);
    if (!in_range(f[0], f[1]) || !in_range(f[2], f[3]) || !in_range(f[4], f[5])) return std::nullopt;
    const char* chars = reinterpret_cast<const char*>(bytes.data());
    table.push_back(EntryView{std::string_view(chars + f[0], f[1]), std::string_view(chars + f[2], f[3]),
                              bytes.subspan(f[4], f[5])});
  }
  return table;
}

const EntryView* find_entry(const std::vector<EntryView>& table, std::string_view type,
                            std::string_view name) {
  // The result points into the vector, so it holds only while the table lives and is not changed.
  for (const EntryView& e : table)
    if (iequal(e.type, type) && iequal(e.name, name)) return &e;
  return nullptr;
}

}  // namespace quba::resources
