/*
 * Writes short byte runs with a single AVX-512 masked store, or with memset and memcpy on other
 * architectures. The x86-64 versions do not check the CPU themselves, so masked_byte_runs() has to
 * be asked first; its answer is worked out once and kept.
 */
#include "system/codecs/byte_runs.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quba::codecs {

#if defined(__x86_64__)
bool masked_byte_runs() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("bmi2");
  }();
  return has;
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vl,bmi2"))) void fill_masked(
    std::uint8_t* d, std::size_t n, std::uint8_t c) {
  // _bzhi_u32 keeps the low n bits: n = 5 gives the mask 0x1F, so bytes 0 to 4 are written, and n
  // = 32 keeps the full mask.
  _mm256_mask_storeu_epi8(d, __mmask32(_bzhi_u32(~0u, unsigned(n))), _mm256_set1_epi8(char(c)));
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vl,bmi2"))) void copy_masked(
    std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  const __mmask32 m = __mmask32(_bzhi_u32(~0u, unsigned(n)));
  _mm256_mask_storeu_epi8(d, m, _mm256_maskz_loadu_epi8(m, s));
}
#else
bool masked_byte_runs() { return false; }
void fill_masked(std::uint8_t* d, std::size_t n, std::uint8_t c) { std::memset(d, c, n); }
void copy_masked(std::uint8_t* d, const std::uint8_t* s, std::size_t n) { std::memcpy(d, s, n); }
#endif

}  // namespace quba::codecs
