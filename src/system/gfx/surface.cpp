#include "system/gfx/surface.h"

#include <sys/mman.h>

#include <cstdint>

namespace quba::gfx {

namespace {
// Below this a buffer's pages are few and the heap often has them mapped already.
constexpr std::size_t kMapAheadBytes = std::size_t(256) << 10;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it, harmlessly
#endif
}  // namespace

void fill_pixels(std::vector<Pixel>& pixels, std::size_t n, Pixel fill) {
  const std::size_t bytes = n * sizeof(Pixel);
  if (bytes >= kMapAheadBytes && pixels.capacity() < n) {
    std::vector<Pixel>().swap(pixels);
    pixels.reserve(n);
    // The whole pages inside the buffer; refused (an old kernel, memory locked down) it
    // leaves them to be faulted in by the fill.
    const std::uintptr_t page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(pixels.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(pixels.data()) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
  pixels.assign(n, fill);
}

}  // namespace quba::gfx
