// Small timing helpers shared by the benchmarks that print a ratio to an anchor measured
// in the same run: page-aligned buffers (glibc's memcpy is many times slower when the
// destination lies 16 bytes past the source modulo 4096 on some CPUs, so an anchor on
// arbitrary heap blocks is no anchor), and the median of repeated batches.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sched.h>

namespace quba::bench {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<unsigned char[], FreeDeleter>;

// `bytes` bytes on a page boundary, filled with `fill`.
inline AlignedBytes PageAligned(std::size_t bytes, unsigned char fill = 0) {
  const std::size_t rounded = (bytes + 4095) & ~std::size_t(4095);
  auto* p = static_cast<unsigned char*>(std::aligned_alloc(4096, rounded ? rounded : 4096));
  std::memset(p, fill, rounded);
  return AlignedBytes(p);
}

// (dst - src) mod 4096: values from 1 to 63 make loads of src alias stores just made to
// dst, which is the trap the anchor avoids.
inline unsigned PageDistance(const void* dst, const void* src) {
  return unsigned((reinterpret_cast<std::uintptr_t>(dst) - reinterpret_cast<std::uintptr_t>(src)) &
                  4095u);
}

// Keeps the calling thread (and the threads it starts afterwards) on one core.
inline void PinToCpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

inline double NowNs() {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

// Runs `fn` in `batches` batches of `per_batch` calls (after one warm-up batch) and
// returns the median time of one call in nanoseconds. `between` runs outside the timing
// after every batch.
inline double MedianNs(const std::function<void()>& fn, int per_batch, int batches = 15,
                       const std::function<void()>& between = {}) {
  std::vector<double> t;
  for (int b = -1; b < batches; ++b) {
    const double start = NowNs();
    for (int i = 0; i < per_batch; ++i) fn();
    const double each = (NowNs() - start) / per_batch;
    if (between) between();
    if (b >= 0) t.push_back(each);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Copies of `bytes` between two page-aligned buffers: the anchor of the pixel benchmarks.
inline double MemcpyNs(std::size_t bytes, int per_batch) {
  AlignedBytes a = PageAligned(bytes, 1), b = PageAligned(bytes, 2);
  unsigned char* src = a.get();
  unsigned char* dst = b.get();
  return MedianNs(
      [&] {
        std::memcpy(dst, src, bytes);
        asm volatile("" : : "r"(dst) : "memory");
      },
      per_batch);
}

}  // namespace quba::bench
