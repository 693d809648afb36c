// Run-length encoded 4-bit frames (BI_RLE4), painted bottom-up onto an index canvas:
//   (n > 0, c)        n pixels alternating the high and the low nibble of c;
//   (0, 0)            end of line;  (0, 1) end of the frame;
//   (0, 2, dx, dy)    move right dx and up dy rows;
//   (0, n >= 3, ...)  n literal nibbles, high first, in (n + 1) / 2 bytes padded to an
//                     even number of bytes.
// Unpainted pixels keep the frame before; clipping and early ends as for RLE8.
#include <algorithm>

#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/decoders/decoder.h"

namespace quba::avi {

namespace {

class Rle4Decoder final : public FrameDecoder {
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
        std::uint8_t* row = cv.row(int(y));
        std::uint8_t hi = std::uint8_t(c >> 4), lo = std::uint8_t(c & 0x0F);
        std::int64_t stop = std::min<std::int64_t>(x + n, w);
        for (std::int64_t i = x; i < stop; ++i) row[i] = ((i - x) & 1) ? lo : hi;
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
        std::size_t bytes = (c + 1) / 2;
        std::size_t have = std::min<std::size_t>(bytes, std::size_t(end - p));
        std::uint8_t* row = cv.row(int(y));
        std::size_t nibbles = std::min<std::size_t>(c, have * 2);
        for (std::size_t i = 0; i < nibbles; ++i) {
          std::int64_t xi = x + std::int64_t(i);
          if (xi >= w) break;
          row[xi] = (i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4);
        }
        if (have < bytes) break;
        x += c;
        p += bytes;
        if ((bytes & 1) && p < end) ++p;
      }
    }
    return true;
  }
};

std::unique_ptr<FrameDecoder> create_rle4(const BITMAPINFOHEADER& f) {
  const DWORD c = f.biCompression;
  bool rle = c == BI_RLE4 || c == mmioFOURCC('m', 'r', 'l', 'e') || c == mmioFOURCC('R', 'L', 'E', '4');
  if (!rle || f.biBitCount != 4 || f.biHeight < 0) return nullptr;
  return std::make_unique<Rle4Decoder>();
}

}  // namespace

extern const DecoderEntry kRle4Decoder = {"rle4", &create_rle4};

}  // namespace quba::avi
