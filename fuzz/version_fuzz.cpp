// Fuzzes the version block reader, the resource table reader and the ELF section finder:
// whatever the bytes, lookups stay inside the buffer and end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/resources/resource_table.h"
#include "system/version/elf_section.h"
#include "system/version/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As a version block.
  if (size >= 6) {
    const std::size_t raw = std::size_t(data[0] | data[1] << 8);
    if (raw >= 6 && raw <= size) {
      std::vector<std::uint8_t> buf(quba::version::info_buffer_size(raw));
      quba::version::fill_info_buffer(std::span(data, raw), buf);
      void* p;
      quba::UINT len;
      for (const char* q : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\FileVersion",
                            "\\StringFileInfo\\040904E4\\CompanyName", "\\StringFileInfo", "\\a\\b\\c\\d"})
        if (quba::VerQueryValueA(buf.data(), q, &p, &len) && len > 0) {
          // Reads both ends of the result, so a result reaching outside the buffer shows.
          volatile std::uint8_t first = static_cast<const std::uint8_t*>(p)[0];
          volatile std::uint8_t last = static_cast<const std::uint8_t*>(p)[len - 1];
          (void)first;
          (void)last;
        }
    }
  }
  // As a resource table.
  quba::resources::read_table(std::span(data, size));
  // As an ELF file.
  quba::version::read_elf_section(
      [&](std::uint64_t off, void* out, std::size_t n) {
        if (off > size || n > size - off) return false;
        std::memcpy(out, data + off, n);
        return true;
      },
      ".quba_rsrc");
  return 0;
}
