// The command stream that BI_RLE8 and BI_RLE4 share, painted bottom-up:
//   (n > 0, c)        a run of n pixels made from c;
//   (0, 0)            end of line: next row, column 0;
//   (0, 1)            end of the frame;
//   (0, 2, dx, dy)    move right dx and up dy rows;
//   (0, n >= 3, ...)  n literal pixels, their bytes padded to an even number.
// Format supplies how a run and a literal paint (clipped to the row) and how many bytes n
// literal pixels take. Pixels the frame does not paint keep the picture of the frame before.
// A frame that ends early, or moves above the top row, simply stops painting there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "aviplay/avifile/decoders/decoder.h"

namespace quba::avi {

template <class Format>
void walk_rle(const std::uint8_t* p, std::size_t size, const Canvas& cv) {
  const std::uint8_t* end = p + size;
  const std::int64_t w = cv.width, h = cv.height;
  std::int64_t x = 0, y = 0;
  while (end - p >= 2 && y < h) {
    unsigned n = p[0], c = p[1];
    p += 2;
    if (n > 0) {
      if (x < w) Format::run(cv.row(int(y)), x, std::min<std::int64_t>(x + n, w), std::uint8_t(c));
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
      std::size_t bytes = Format::literal_bytes(c);
      std::size_t have = std::min<std::size_t>(bytes, std::size_t(end - p));
      if (x < w) Format::literal(cv.row(int(y)), x, w, p, std::min<std::size_t>(c, Format::pixels_in(have)));
      if (have < bytes) break;
      x += c;
      p += bytes;
      if ((bytes & 1) && p < end) ++p;
    }
  }
}

}  // namespace quba::avi
