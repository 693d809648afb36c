// The start-up anchors' picture (min_client, wl_min_client): the least work that shows the
// background JPEG at a screen's size. Decodes it (libjpeg's scaled decoding where the
// screen is smaller) as 0x00RRGGBB pixels and resizes it to sw x sh by nearest pixel.
// Empty when the file cannot be read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

inline std::vector<std::uint32_t> AnchorPicture(const char* path, int sw, int sh) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return {};
  std::vector<std::uint32_t> screen(std::size_t(sw) * std::size_t(sh));
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGRX;
  c.scale_num = 1;
  c.scale_denom = 1;
  while (c.scale_denom < 8 && c.image_width / (c.scale_denom * 2) >= unsigned(sw) &&
         c.image_height / (c.scale_denom * 2) >= unsigned(sh))
    c.scale_denom *= 2;
  jpeg_start_decompress(&c);
  const int w = int(c.output_width), h = int(c.output_height);
  std::vector<std::uint32_t> pic(std::size_t(w) * std::size_t(h));
  while (c.output_scanline < c.output_height) {
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(pic.data() + std::size_t(c.output_scanline) * std::size_t(w));
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  std::vector<int> xs(static_cast<std::size_t>(sw));
  for (int x = 0; x < sw; ++x) xs[std::size_t(x)] = int(std::int64_t(x) * w / sw);
  for (int y = 0; y < sh; ++y) {
    const std::uint32_t* src = pic.data() + std::size_t(std::int64_t(y) * h / sh) * std::size_t(w);
    std::uint32_t* dst = screen.data() + std::size_t(y) * std::size_t(sw);
    for (int x = 0; x < sw; ++x) dst[x] = src[xs[std::size_t(x)]];
  }
  return screen;
}
