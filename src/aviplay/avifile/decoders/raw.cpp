// Uncompressed DIB frames (BI_RGB): 1, 4 and 8 bits through the palette, 16 bits as
// 5-5-5, 24 and 32 bits as B, G, R (the fourth byte ignored). Rows bottom-up for a
// positive height, top-down for a negative one, padded to 4 bytes; rows written without
// padding are accepted when the frame has exactly that size; shorter frames are refused.
#include <cstring>

#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/decoders/decoder.h"

namespace quba::avi {

namespace {

// Holds no picture between frames, only the layout. create_raw admits just the bit counts that
// convert_row has a case for.
class RawDecoder final : public FrameDecoder {
 public:
  RawDecoder(int bit_count, bool top_down) : bits_(bit_count), top_down_(top_down) {}
  CanvasKind kind() const override { return bits_ <= 8 ? CanvasKind::Indexed8 : CanvasKind::Bgr24; }
  bool intra_only() const override { return true; }

  bool decode(const std::uint8_t* data, std::size_t size, const Canvas& canvas) override {
    const std::size_t h = std::size_t(canvas.height);
    std::size_t stride = dib_stride(canvas.width, bits_);
    // Dividing avoids an overflowing product and lets extra trailing bytes pass. Five pixels at 24
    // bits take 16 bytes padded, 15 tight: with 4 rows, 64 bytes or more are read as padded,
    // exactly 60 as tight, and 61 is refused.
    if (size / h < stride) {
      std::size_t tight = (std::size_t(canvas.width) * std::size_t(bits_) + 7) / 8;
      if (size != tight * h) return false;
      stride = tight;
    }
    for (std::size_t r = 0; r < h; ++r) {
      // Canvas row 0 is the bottom, so a top-down frame of 4 rows supplies its stored row 3 first.
      const std::uint8_t* src = data + (top_down_ ? h - 1 - r : r) * stride;
      convert_row(src, canvas.row(int(r)), canvas.width);
    }
    return true;
  }

  bool stored_as_canvas(std::size_t size, const Canvas& canvas) const override {
    if (top_down_ || (bits_ != 8 && bits_ != 24)) return false;
    const std::size_t row = std::size_t(canvas.width) * std::size_t(bits_ / 8);
    // Equal strides mean the width needs no padding: at 24 bits, 4 pixels fill 12 bytes and
    // qualify, while 5 need 15 of 16 and go through decode.
    return row == canvas.stride && row == dib_stride(canvas.width, bits_) &&
           size / std::size_t(canvas.height) >= row;
  }

 private:
  void convert_row(const std::uint8_t* s, std::uint8_t* d, int w) const {
    switch (bits_) {
      case 1:
        // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
        for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
        break;
      case 4:
        for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        break;
      case 8:
        std::memcpy(d, s, std::size_t(w));
        break;
      case 16:
        for (int x = 0; x < w; ++x, s += 2, d += 3) {
          // Built byte by byte, so neither host byte order nor alignment matters; the top bit is
          // unused.
          unsigned v = unsigned(s[0]) | (unsigned(s[1]) << 8);
          unsigned b = v & 0x1F, g = (v >> 5) & 0x1F, r = (v >> 10) & 0x1F;
          // Repeating the top three bits below stretches 0..31 over the full 0..255: 31 gives 248
          // | 7 = 255, 16 gives 128 | 4 = 132.
          d[0] = std::uint8_t((b << 3) | (b >> 2));
          d[1] = std::uint8_t((g << 3) | (g >> 2));
          d[2] = std::uint8_t((r << 3) | (r >> 2));
        }
        break;
      case 24:
        std::memcpy(d, s, std::size_t(w) * 3);
        break;
      case 32:
        for (int x = 0; x < w; ++x, s += 4, d += 3) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
        break;
    }
  }

  int bits_;
  bool top_down_;
};

std::unique_ptr<FrameDecoder> create_raw(const BITMAPINFOHEADER& f, std::span<const std::uint8_t>) {
  const DWORD c = f.biCompression;
  bool raw = c == BI_RGB || c == mmioFOURCC('D', 'I', 'B', ' ') ||
             c == mmioFOURCC('R', 'G', 'B', ' ') || c == mmioFOURCC('R', 'A', 'W', ' ');
  // Returning nullptr lets create_decoder try the next table entry.
  if (!raw) return nullptr;
  switch (f.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      return std::make_unique<RawDecoder>(f.biBitCount, f.biHeight < 0);
    default:
      return nullptr;
  }
}

}  // namespace

// A const at namespace scope is local to its file by default; extern lets decoder_table.cpp link
// to it.
extern const DecoderEntry kRawDecoder = {"raw", &create_raw};

}  // namespace quba::avi
