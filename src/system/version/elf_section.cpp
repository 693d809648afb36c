/*
 * Extracts the contents of a named section from an ELF image through a caller's read function. It
 * takes the section table's place from the file header, loads the header of the section-name
 * string table, then walks the sections comparing names and copies out the match. Both ELF classes
 * are reduced to one small header struct, so the walk is written once. Failed header reads end the
 * search with nullopt.
 */
#include "system/version/elf_section.h"

#include <elf.h>

#include <cstring>

#include "system/kernel/files.h"

namespace quba::version {

namespace {

struct SectionHeader {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint32_t link = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> read_elf_section(const ReadAt& read, std::string_view name) {
  unsigned char ident[EI_NIDENT];
  if (!read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
  // Headers are copied straight into the ELF structs without byte swapping, so other byte orders
  // are refused.
  if (ident[EI_DATA] != ELFDATA2LSB) return std::nullopt;
  const bool is64 = ident[EI_CLASS] == ELFCLASS64;
  if (!is64 && ident[EI_CLASS] != ELFCLASS32) return std::nullopt;

  std::uint64_t shoff;
  std::uint32_t shentsize, shnum, shstrndx;
  if (is64) {
    Elf64_Ehdr h;
    if (!read(0, &h, sizeof h)) return std::nullopt;
    shoff = h.e_shoff, shentsize = h.e_shentsize, shnum = h.e_shnum, shstrndx = h.e_shstrndx;
  } else {
    Elf32_Ehdr h;
    if (!read(0, &h, sizeof h)) return std::nullopt;
    shoff = h.e_shoff, shentsize = h.e_shentsize, shnum = h.e_shnum, shstrndx = h.e_shstrndx;
  }
  const std::size_t want_entsize = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  // A larger record size is accepted because header() steps by shentsize and reads only the part
  // it knows.
  if (shoff == 0 || shentsize < want_entsize) return std::nullopt;

  auto header = [&](std::uint64_t index) -> std::optional<SectionHeader> {
    SectionHeader s;
    const std::uint64_t at = shoff + index * shentsize;
    // The product cannot overflow, with an index from 32 bits and a record size from 16, but
    // adding it to shoff can wrap.
    if (at < shoff) return std::nullopt;
    if (is64) {
      Elf64_Shdr h;
      if (!read(at, &h, sizeof h)) return std::nullopt;
      s = {h.sh_name, h.sh_type, h.sh_link, h.sh_offset, h.sh_size};
    } else {
      Elf32_Shdr h;
      if (!read(at, &h, sizeof h)) return std::nullopt;
      s = {h.sh_name, h.sh_type, h.sh_link, h.sh_offset, h.sh_size};
    }
    return s;
  };
  // Many sections: the counts live in section 0.
  if (shnum == 0 || shstrndx == SHN_XINDEX) {
    auto first = header(0);
    if (!first) return std::nullopt;
    // A normal count comes from a 16-bit field; this one can be far larger, so it is capped at
    // 1048576 to bound the loop below.
    if (shnum == 0) shnum = static_cast<std::uint32_t>(std::min<std::uint64_t>(first->size, 1u << 20));
    if (shstrndx == SHN_XINDEX) shstrndx = first->link;
  }
  if (shstrndx >= shnum) return std::nullopt;
  auto strtab = header(shstrndx);
  if (!strtab || strtab->type == SHT_NOBITS) return std::nullopt;

  auto read_bytes = [&](std::uint64_t offset, std::uint64_t size) -> std::optional<std::vector<std::uint8_t>> {
    if (size > kMaxSectionSize) return std::nullopt;
    // A section reaching past the end of the file is damage: find out before allocating.
    unsigned char last;
    // The wrap test comes first, as otherwise the probe of the last byte could land at a small,
    // valid offset.
    if (size && (offset + size < offset || !read(offset + size - 1, &last, 1))) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size && !read(offset, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
  };
  // Index 0 is the reserved null section and cannot match.
  for (std::uint32_t i = 1; i < shnum; ++i) {
    auto s = header(i);
    if (!s) return std::nullopt;
    // The name and its terminating zero must fit in the string table: ".quba_rsrc" needs 11 bytes
    // from its offset. A section that fails this is passed over, not treated as damage.
    if (s->type == SHT_NOBITS || s->name >= strtab->size || strtab->size - s->name < name.size() + 1) continue;
    std::vector<char> got(name.size() + 1);
    if (!read(strtab->offset + s->name, got.data(), got.size())) continue;
    // The zero is compared too, so a longer name that merely starts with the wanted one does not
    // match.
    if (std::string_view(got.data(), name.size()) != name || got[name.size()] != '\0') continue;
    // The first match decides: if its bytes cannot be read, the result is nullopt and no later
    // section is tried.
    return read_bytes(s->offset, s->size);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_elf_section_of_file(const char* path, std::string_view name) {
  if (!path) return std::nullopt;
  const auto file = kernel::InputFile::open(path);
  if (!file) return std::nullopt;
  return read_elf_section(
      [&file](std::uint64_t offset, void* buffer, std::size_t n) { return file->read_at(offset, buffer, n); },
      name);
}

}  // namespace quba::version
