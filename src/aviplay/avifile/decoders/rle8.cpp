// Run-length encoded 8-bit frames (BI_RLE8; the command stream is in rle_walk.h): a run
// repeats one index, a literal copies one index per byte. Runs and literals that reach past
// the right edge are clipped.
#include <cstring>

#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/decoders/decoder.h"
#include "aviplay/avifile/decoders/rle_walk.h"

namespace quba::avi {

namespace {

struct Rle8 {
  static void run(std::uint8_t* row, std::int64_t x, std::int64_t stop, std::uint8_t c) {
    std::memset(row + x, c, std::size_t(stop - x));
  }
  static std::size_t literal_bytes(std::size_t n) { return n; }
  static std::size_t pixels_in(std::size_t bytes) { return bytes; }
  static void literal(std::uint8_t* row, std::int64_t x, std::int64_t w, const std::uint8_t* p,
                      std::size_t n) {
    std::memcpy(row + x, p, std::size_t(std::min<std::int64_t>(std::int64_t(n), w - x)));
  }
};

class Rle8Decoder final : public FrameDecoder {
 public:
  CanvasKind kind() const override { return CanvasKind::Indexed8; }
  bool intra_only() const override { return false; }
  bool decode(const std::uint8_t* data, std::size_t size, const Canvas& canvas) override {
    walk_rle<Rle8>(data, size, canvas);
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
