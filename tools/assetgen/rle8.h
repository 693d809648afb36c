// BI_RLE8 encoding of 8-bit frames.
#pragma once

#include <cstdint>
#include <vector>

#include "assetgen/raster.h"

namespace quba::assets {

// Encodes `img` as one self-contained BI_RLE8 key frame: rows bottom-up, every pixel
// painted (encoded runs, absolute runs of 3..255 bytes padded to a word), an end-of-line
// after each row but the last, and the end-of-bitmap mark.
std::vector<uint8_t> EncodeRle8(const IndexImage& img);

}  // namespace quba::assets
