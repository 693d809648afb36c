// Run-length encoded 8-bit frames (BI_RLE8), painted bottom-up:
//   (n > 0, c)        n pixels of index c;
//   (0, 0)            end of line: next row, column 0;
//   (0, 1)            end of the frame;
//   (0, 2, dx, dy)    move right dx and up dy rows;
//   (0, n >= 3, ...)  n literal indices, padded to an even number of bytes.
// Pixels the frame does not paint keep the picture of the frame before. Runs and literals
// that reach past the right edge are clipped; a frame that ends early, or moves above the
// top row, simply stops painting there.
#include <algorithm>
#include <cstring>

#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/decoders/decoder.h"

namespace quba::avi {

namespace {

class Rle8Decoder final : public FrameDecoder {
 public:
  CanvasKind kind() const override { return CanvasKind::Indexed8; }
  bool intra_only() const override { return false; }

  bool decode(const std::uint8_t* p, std::size_t size, const Canvas& cv) override {
    const std::uint8_t* end = p + size;
    const std::int64_t w = cv.width, h = cv.height;
    std::int64_t x = 0, y = 0;
    while (end - p >= 2 && y < h) {
      unsigned n = p[0], c = p[1];
      p += 2;
      if (n > 0) {
        if (x < w) std::memset(cv.row(int(y)) + x, int(c), std::size_t(std::min<std::int64_t>(n, w - x)));
        x += n;
        continue;
      }
      if (c == 0) {
        x = 0;
        ++y;
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (end - p < 2) break;
        x += p[0];
        y += p[1];
        p += 2;
      } else {
        std::size_t have = std::min<std::size_t>(c, std::size_t(end - p));
        if (x < w) std::memcpy(cv.row(int(y)) + x, p, std::size_t(std::min<std::int64_t>(std::int64_t(have), w - x)));
        if (have < c) break;
        x += c;
        p += c;
        if ((c & 1) && p < end) ++p;
      }
    }
    return true;
  }
};

std::unique_ptr<FrameDecoder> create_rle8(const BITMAPINFOHEADER& f) {
  // Bottom-up only: an RLE bitmap cannot be top-down.
  const DWORD c = f.biCompression;
  bool rle = c == BI_RLE8 || c == mmioFOURCC('m', 'r', 'l', 'e') || c == mmioFOURCC('R', 'L', 'E', '8');
  if (!rle || f.biBitCount != 8 || f.biHeight < 0) return nullptr;
  return std::make_unique<Rle8Decoder>();
}

}  // namespace

extern const DecoderEntry kRle8Decoder = {"rle8", &create_rle8};

}  // namespace quba::avi
