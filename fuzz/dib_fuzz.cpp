// StretchDIBits with data from outside: a header, colour table and pixels of any shape,
// drawn with any rectangles and stretch mode onto a small bitmap. It must never read past
// the sizes it is given, never allocate without bound, and never crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/gfx/gdi.h"

namespace {

template <class T>
T take(const std::uint8_t*& p, std::size_t& n) {
  T v{};
  if (n >= sizeof v) {
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    n -= sizeof v;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quba;
  const int xd = take<std::int32_t>(data, size), yd = take<std::int32_t>(data, size);
  const int wd = take<std::int32_t>(data, size), hd = take<std::int32_t>(data, size);
  const int xs = take<std::int32_t>(data, size), ys = take<std::int32_t>(data, size);
  const int ws = take<std::int32_t>(data, size), hs = take<std::int32_t>(data, size);
  const int mode = take<std::uint8_t>(data, size) % 5;
  const std::size_t split = take<std::uint16_t>(data, size);
  // Separate heap blocks of the exact sizes, so that any over-read is caught.
  const std::size_t info_size = split < size ? split : size;
  std::vector<std::uint8_t> info(data, data + info_size);
  std::vector<std::uint8_t> bits(data + info_size, data + size);

  static HDC dc = [] {
    HDC d = CreateCompatibleDC(nullptr);
    SelectObject(d, CreateCompatibleBitmap(nullptr, 48, 40));
    return d;
  }();
  if (mode) SetStretchBltMode(dc, mode);
  StretchDIBits(dc, xd, yd, wd, hd, xs, ys, ws, hs, bits.empty() ? nullptr : bits.data(),
                bits.size(), reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(),
                DIB_RGB_COLORS, SRCCOPY);
  return 0;
}
