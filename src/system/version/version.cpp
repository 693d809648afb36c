/*
 * Serves version data in two stages. The size and fill calls each read the version block from the
 * file's resource section; the query call works only on the filled buffer. That buffer holds the
 * block, padding to 4 bytes, the mark, and a tail for narrow text. Queries find the mark and the
 * tail from the length in the block's first two bytes, so that length must equal the size used
 * when filling.
 */
#include "system/version/version.h"

#include <cstring>
#include <string>

#include "system/resources/resource_table.h"
#include "system/version/elf_section.h"
#include "system/version/version_block.h"

namespace quba {

namespace version {

namespace {

constexpr char kMark[4] = {'F', 'E', '2', 'X'};

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Where the narrow copy of the text value at block offset `o` goes: a UTF-16 unit
// becomes at most three UTF-8 bytes, so scaling offsets by 3/2 keeps every value's
// copy clear of the others'.
std::size_t tail_start(std::size_t raw) { return align4(raw) + sizeof kMark; }

}  // namespace

// For a block of 100 bytes the tail starts at 104 and the total is 104 + 51 * 3 + 8 = 265.
std::size_t info_buffer_size(std::size_t raw) { return tail_start(raw) + (raw / 2 + 1) * 3 + 8; }

void fill_info_buffer(std::span<const std::uint8_t> raw, std::span<std::uint8_t> out) {
  // Clearing first leaves the alignment padding and the whole tail zero.
  std::memset(out.data(), 0, out.size());
  std::memcpy(out.data(), raw.data(), raw.size());
  std::memcpy(out.data() + align4(raw.size()), kMark, sizeof kMark);
}

std::optional<std::vector<std::uint8_t>> read_version_block(const char* file_name) {
  auto section = read_elf_section_of_file(file_name, resources::kSectionName);
  if (!section) return std::nullopt;
  auto table = resources::read_table(*section);
  if (!table) return std::nullopt;
  const std::string type = resources::numbered(resources::kTypeVersion);
  for (const resources::EntryView& e : *table) {
    if (e.type != type) continue;
    // The block's own length says how much of the entry is the block.
    if (e.data.size() < 6) return std::nullopt;
    // The length is little-endian: bytes 0x34 0x02 give 0x0234, or 564. Being 16 bits wide, it
    // keeps a block below 64 KB.
    const std::size_t len = std::size_t(e.data[0] | e.data[1] << 8);
    if (len < 6 || len > e.data.size()) return std::nullopt;
    // Returns a copy, since the entry's view points into the local section buffer. Cutting it to
    // the block's own length lets VerQueryValueA recover the same size later.
    return std::vector<std::uint8_t>(e.data.begin(), e.data.begin() + std::ptrdiff_t(len));
  }
  return std::nullopt;
}

}  // namespace version

DWORD GetFileVersionInfoSizeA(LPCSTR file_name, DWORD* handle) {
  if (handle) *handle = 0;
  auto raw = version::read_version_block(file_name);
  if (!raw) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(version::info_buffer_size(raw->size()));
}

BOOL GetFileVersionInfoA(LPCSTR file_name, DWORD, DWORD length, void* data) {
  auto raw = version::read_version_block(file_name);
  if (!raw) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  // The buffer must have room for the mark and the tail as well as the block. The file is read
  // anew here, so a size obtained before the file changed may no longer be enough.
  if (!data || length < version::info_buffer_size(raw->size())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The span covers just the needed size; bytes of a larger caller buffer beyond it stay
  // untouched.
  version::fill_info_buffer(*raw, std::span<std::uint8_t>(static_cast<std::uint8_t*>(data),
                                                          version::info_buffer_size(raw->size())));
  return 1;
}

BOOL VerQueryValueA(const void* block, LPCSTR sub_block, void** buffer, UINT* length) {
  if (!block || !sub_block || !buffer || !length) return 0;
  // The const is cast away because text results are written into the tail, so the caller's buffer
  // must be writable.
  auto* base = static_cast<std::uint8_t*>(const_cast<void*>(block));
  const std::size_t raw = std::size_t(base[0] | base[1] << 8);
  // The mark is looked for at an offset taken from the block, so the buffer must already have been
  // filled.
  if (raw < 6 || std::memcmp(base + version::align4(raw), version::kMark, sizeof version::kMark) != 0) return 0;
  const std::span<const std::uint8_t> bytes(base, raw);
  auto node = version::find_node(bytes, sub_block);
  if (!node) return 0;
  // Values not marked as text are returned in place, without a copy.
  if (node->type != 1) {
    if (node->value_bytes == 0) return 0;
    *buffer = base + node->value_offset;
    *length = static_cast<UINT>(node->value_bytes);
    return 1;
  }
  std::u16string text;
  // Stops at the first zero unit or the end of the value, so text stored without a terminator is
  // accepted.
  for (std::size_t p = node->value_offset; p + 1 < node->value_offset + node->value_bytes; p += 2) {
    const char16_t c = char16_t(base[p] | base[p + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  const std::string narrow = version::utf16_to_utf8(text);
  // Each value has a fixed slot, so repeating a query rewrites the same place. In a 100-byte
  // block, a value at offset 40 goes to 104 + 40 / 2 * 3 = 164.
  char* slot = reinterpret_cast<char*>(base + version::tail_start(raw) + node->value_offset / 2 * 3);
  std::memcpy(slot, narrow.c_str(), narrow.size() + 1);
  *buffer = slot;
  *length = node->value_length == 0 ? 0 : static_cast<UINT>(narrow.size() + 1);
  return 1;
}

}  // namespace quba
