/*
 * Turns an indexed image into a byte stream row by row from the bottom. At each position it takes
 * a run of equal bytes if there is one, otherwise a literal stretch. Bytes 5 5 5 7 8 become 3 5, 1
 * 7, 1 8.
 */
#include "assetgen/rle8.h"

#include <algorithm>

namespace quba::assets {

std::vector<uint8_t> EncodeRle8(const IndexImage& img) {
  std::vector<uint8_t> out;
  for (int y = img.height - 1; y >= 0; --y) {
    const uint8_t* row = &img.pixels[size_t(y) * img.width];
    const int w = img.width;
    int i = 0;
    while (i < w) {
      int run = 1;
      while (i + run < w && run < 255 && row[i + run] == row[i]) ++run;
      if (run >= 2) {
        out.push_back(uint8_t(run));
        out.push_back(row[i]);
        i += run;
        continue;
      }
      // Gather differing bytes until three equal ones start a run worth encoding.
      int j = i;
      while (j < w && j - i < 255) {
        if (j + 2 < w && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
        ++j;
      }
      const int len = j - i;
      // After a zero byte, counts 0 to 2 are escape codes, so one or two literals go out as runs
      // of length 1.
      if (len >= 3) {
        out.push_back(0);
        out.push_back(uint8_t(len));
        out.insert(out.end(), row + i, row + j);
        if (len & 1) out.push_back(0);
      } else {
        for (int k = i; k < j; ++k) {
          out.push_back(1);
          out.push_back(row[k]);
        }
      }
      i = j;
    }
    if (y > 0) {
      out.push_back(0);
      out.push_back(0);
    }
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

}  // namespace quba::assets
