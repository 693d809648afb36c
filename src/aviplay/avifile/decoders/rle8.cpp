// Run-length encoded 8-bit frames (BI_RLE8; the command stream is in rle_walk.h): a run
// repeats one index, a literal copies one index per byte. Runs and literals that reach past
// the right edge are clipped.
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/decoders/decoder.h"
#include "aviplay/avifile/decoders/rle_walk.h"

namespace quba::avi {

namespace {

// Runs and literals of a few pixels, which make up most of a frame, are written with two
// overlapping word stores in place of a library call each.
inline void fill_short(std::uint8_t* d, std::size_t n, std::uint8_t c) {
  const std::uint64_t v = 0x0101010101010101ull * c;
  if (n >= 8) {
    std::memcpy(d, &v, 8);
    std::memcpy(d + n - 8, &v, 8);
  } else if (n >= 4) {
    std::memcpy(d, &v, 4);
    std::memcpy(d + n - 4, &v, 4);
  } else if (n > 0) {
    d[0] = c;
    d[n / 2] = c;
    d[n - 1] = c;
  }
}

inline void copy_short(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

struct Rle8 {
  static void run(std::uint8_t* row, std::int64_t x, std::int64_t stop, std::uint8_t c) {
    const std::size_t n = std::size_t(stop - x);
    if (n <= 16)
      fill_short(row + x, n, c);
    else
      std::memset(row + x, c, n);
  }
  static std::size_t literal_bytes(std::size_t n) { return n; }
  static std::size_t pixels_in(std::size_t bytes) { return bytes; }
  static void literal(std::uint8_t* row, std::int64_t x, std::int64_t w, const std::uint8_t* p,
                      std::size_t n) {
    const std::size_t k = std::size_t(std::min<std::int64_t>(std::int64_t(n), w - x));
    if (k <= 16)
      copy_short(row + x, p, k);
    else
      std::memcpy(row + x, p, k);
  }
};

void walk_plain(const std::uint8_t* data, std::size_t size, const Canvas& canvas) {
  walk_rle<Rle8>(data, size, canvas);
}

#if defined(__x86_64__)
// With byte-masked stores (AVX-512 BW on 256-bit registers, which keep the core's clock) a
// run or literal of up to 32 pixels is one store of exactly its bytes, with no branch on its
// length; masked-off bytes are neither read nor written. The walk calls them (a call costs
// less than the mispredicted branches on the length it saves).
#define QUBA_RLE8_WIDE __attribute__((target("avx2,avx512f,avx512bw,avx512vl,bmi2")))
struct Rle8Wide {
  QUBA_RLE8_WIDE static void run(std::uint8_t* row, std::int64_t x,
                                                        std::int64_t stop, std::uint8_t c) {
    const std::size_t n = std::size_t(stop - x);
    if (n <= 32)
      _mm256_mask_storeu_epi8(row + x, __mmask32(_bzhi_u32(~0u, unsigned(n))),
                              _mm256_set1_epi8(char(c)));
    else
      std::memset(row + x, c, n);
  }
  static std::size_t literal_bytes(std::size_t n) { return n; }
  static std::size_t pixels_in(std::size_t bytes) { return bytes; }
  QUBA_RLE8_WIDE static void literal(std::uint8_t* row, std::int64_t x,
                                                            std::int64_t w, const std::uint8_t* p,
                                                            std::size_t n) {
    const std::size_t k = std::size_t(std::min<std::int64_t>(std::int64_t(n), w - x));
    if (k <= 32) {
      const __mmask32 m = __mmask32(_bzhi_u32(~0u, unsigned(k)));
      _mm256_mask_storeu_epi8(row + x, m, _mm256_maskz_loadu_epi8(m, p));
    } else {
      std::memcpy(row + x, p, k);
    }
  }
};

void walk_wide(const std::uint8_t* data, std::size_t size, const Canvas& canvas) {
  walk_rle<Rle8Wide>(data, size, canvas);
}
#undef QUBA_RLE8_WIDE
#endif

using Walk = void (*)(const std::uint8_t*, std::size_t, const Canvas&);
Walk pick_walk() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("bmi2"))
    return &walk_wide;
#endif
  return &walk_plain;
}

class Rle8Decoder final : public FrameDecoder {
 public:
  CanvasKind kind() const override { return CanvasKind::Indexed8; }
  bool intra_only() const override { return false; }
  bool decode(const std::uint8_t* data, std::size_t size, const Canvas& canvas) override {
    static const Walk walk = pick_walk();
    walk(data, size, canvas);
    return true;
  }
};

std::unique_ptr<FrameDecoder> create_rle8(const BITMAPINFOHEADER& f, std::span<const std::uint8_t>) {
  // Bottom-up only: an RLE bitmap cannot be top-down.
  const DWORD c = f.biCompression;
  bool rle = c == BI_RLE8 || c == mmioFOURCC('m', 'r', 'l', 'e') || c == mmioFOURCC('R', 'L', 'E', '8');
  if (!rle || f.biBitCount != 8 || f.biHeight < 0) return nullptr;
  return std::make_unique<Rle8Decoder>();
}

}  // namespace

extern const DecoderEntry kRle8Decoder = {"rle8", &create_rle8};

}  // namespace quba::avi
