// Run-length encoded 8-bit frames (BI_RLE8; the command stream is in rle_walk.h): a run
// repeats one index, a literal copies one index per byte. Runs and literals that reach past
// the right edge are clipped.
#include <algorithm>
#include <cstring>

#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/decoders/decoder.h"
#include "aviplay/avifile/decoders/rle_walk.h"
#include "system/codecs/byte_runs.h"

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

// Runs and literals up to `Max` pixels go to Fill and Copy, longer ones to the library.
template <void (*Fill)(std::uint8_t*, std::size_t, std::uint8_t),
          void (*Copy)(std::uint8_t*, const std::uint8_t*, std::size_t), std::size_t Max>
struct Rle8 {
  static void run(std::uint8_t* row, std::int64_t x, std::int64_t stop, std::uint8_t c) {
    const std::size_t n = std::size_t(stop - x);
    if (n <= Max)
      Fill(row + x, n, c);
    else
      std::memset(row + x, c, n);
  }
  static std::size_t literal_bytes(std::size_t n) { return n; }
  static std::size_t pixels_in(std::size_t bytes) { return bytes; }
  static void literal(std::uint8_t* row, std::int64_t x, std::int64_t w, const std::uint8_t* p,
                      std::size_t n) {
    const std::size_t k = std::size_t(std::min<std::int64_t>(std::int64_t(n), w - x));
    if (k <= Max)
      Copy(row + x, p, k);
    else
      std::memcpy(row + x, p, k);
  }
};

void walk_plain(const std::uint8_t* data, std::size_t size, const Canvas& canvas) {
  walk_rle<Rle8<fill_short, copy_short, 16>>(data, size, canvas);
}

// Where the CPU has byte-masked stores, a run or literal of up to 32 pixels is one store of
// exactly its bytes (system/codecs/byte_runs.h). The walk calls them: a call costs less
// than the mispredicted branches on the length it saves.
void walk_masked(const std::uint8_t* data, std::size_t size, const Canvas& canvas) {
  walk_rle<Rle8<codecs::fill_masked, codecs::copy_masked, codecs::kMaskedRunMax>>(data, size,
                                                                                  canvas);
}

using Walk = void (*)(const std::uint8_t*, std::size_t, const Canvas&);
Walk pick_walk() { return codecs::masked_byte_runs() ? &walk_masked : &walk_plain; }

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
