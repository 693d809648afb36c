// A 32-bit pixel surface: the one picture format shared by the graphics layer, the
// framework's canvases and the windows that show them. Rows run top to bottom with no
// padding; each pixel is 0x00RRGGBB (the byte order B, G, R, X in memory, as X11
// TrueColor images and 32-bit DIB sections have it).
#pragma once

#include <cstdint>
#include <vector>

namespace quba::gfx {

using Pixel = std::uint32_t;

constexpr Pixel make_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (Pixel(r) << 16) | (Pixel(g) << 8) | Pixel(b);
}
constexpr std::uint8_t pixel_r(Pixel p) { return std::uint8_t(p >> 16); }
constexpr std::uint8_t pixel_g(Pixel p) { return std::uint8_t(p >> 8); }
constexpr std::uint8_t pixel_b(Pixel p) { return std::uint8_t(p); }

struct Surface {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;  // width * height, row-major, top row first

  Surface() = default;
  Surface(int w, int h, Pixel fill = 0)
      : width(w > 0 ? w : 0), height(h > 0 ? h : 0),
        pixels(std::size_t(width) * std::size_t(height), fill) {}

  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  Pixel& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  Pixel at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  Pixel* row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width); }
  const Pixel* row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
};

}  // namespace quba::gfx
