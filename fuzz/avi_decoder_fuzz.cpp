// One video decoder of the AVI library on arbitrary frames. Built once per decoder with
// QUBA_FUZZ_COMPRESSION and QUBA_FUZZ_BITS naming the format it takes (bits 0: the input
// chooses among 1, 4, 8, 16, 24 and 32). The first two bytes of the input choose the
// picture size (1..64 x 1..64), the lowest bit of the third whether rows run top-down (for
// formats that allow it) and its upper bits the depth when the input chooses; the rest is a sequence of frames, each a
// 16-bit length and that many bytes, painted one over the other like a clip's frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aviplay/avifile/decoders/decoder.h"

using namespace quba;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof bi;
  bi.biWidth = 1 + (data[0] & 63);
  bi.biHeight = 1 + (data[1] & 63);
  if (data[2] & 1) bi.biHeight = -bi.biHeight;
  bi.biPlanes = 1;
  static const WORD depths[] = {1, 4, 8, 16, 24, 32};
  bi.biBitCount = QUBA_FUZZ_BITS ? QUBA_FUZZ_BITS : depths[(data[2] >> 1) % 6];
  bi.biCompression = QUBA_FUZZ_COMPRESSION;
  auto decoder = avi::create_decoder(bi);
  if (!decoder) return 0;
  const int w = bi.biWidth, h = bi.biHeight < 0 ? -bi.biHeight : bi.biHeight;
  const int bits = decoder->kind() == avi::CanvasKind::Indexed8 ? 8 : 24;
  const std::size_t stride = avi::dib_stride(w, bits);
  // The canvas sits between guard bytes that must stay untouched.
  std::vector<std::uint8_t> buffer(stride * std::size_t(h) + 64, 0x5A);
  avi::Canvas canvas{buffer.data() + 32, w, h, stride};
  std::memset(canvas.bits, 0, stride * std::size_t(h));
  std::size_t pos = 3;
  while (pos + 2 <= size) {
    std::size_t n = std::size_t(data[pos]) | (std::size_t(data[pos + 1]) << 8);
    pos += 2;
    if (n > size - pos) n = size - pos;
    // A copy of exactly n bytes, so reading past the frame shows under the sanitizer.
    std::vector<std::uint8_t> frame(data + pos, data + pos + n);
    decoder->decode(frame.data(), frame.size(), canvas);
    pos += n;
  }
  for (std::size_t i = 0; i < 32; ++i) {
    if (buffer[i] != 0x5A || buffer[buffer.size() - 1 - i] != 0x5A) __builtin_trap();
  }
  return 0;
}
