// Run-length encoded 4-bit frames (BI_RLE4; the command stream is in rle_walk.h), painted
// onto an index canvas: a run alternates the high and the low nibble of its byte, a literal
// takes nibbles high first, (n + 1) / 2 bytes for n pixels. Clipped at the right edge.
#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/decoders/decoder.h"
#include "aviplay/avifile/decoders/rle_walk.h"

namespace quba::avi {

namespace {

struct Rle4 {
  static void run(std::uint8_t* row, std::int64_t x, std::int64_t stop, std::uint8_t c) {
    const std::uint8_t hi = std::uint8_t(c >> 4), lo = std::uint8_t(c & 0x0F);
    for (std::int64_t i = x; i < stop; ++i) row[i] = ((i - x) & 1) ? lo : hi;
  }
  static std::size_t literal_bytes(std::size_t n) { return (n + 1) / 2; }
  static std::size_t pixels_in(std::size_t bytes) { return bytes * 2; }
  static void literal(std::uint8_t* row, std::int64_t x, std::int64_t w, const std::uint8_t* p,
                      std::size_t n) {
    for (std::size_t i = 0; i < n && x + std::int64_t(i) < w; ++i)
      row[x + std::int64_t(i)] = (i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4);
  }
};

class Rle4Decoder final : public FrameDecoder {
 public:
  CanvasKind kind() const override { return CanvasKind::Indexed8; }
  bool intra_only() const override { return false; }
  bool decode(const std::uint8_t* data, std::size_t size, const Canvas& canvas) override {
    walk_rle<Rle4>(data, size, canvas);
    return true;
  }
};

std::unique_ptr<FrameDecoder> create_rle4(const BITMAPINFOHEADER& f, std::span<const std::uint8_t>) {
  const DWORD c = f.biCompression;
  bool rle = c == BI_RLE4 || c == mmioFOURCC('m', 'r', 'l', 'e') || c == mmioFOURCC('R', 'L', 'E', '4');
  if (!rle || f.biBitCount != 4 || f.biHeight < 0) return nullptr;
  return std::make_unique<Rle4Decoder>();
}

}  // namespace

extern const DecoderEntry kRle4Decoder = {"rle4", &create_rle4};

}  // namespace quba::avi
