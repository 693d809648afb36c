// The start-up anchors' picture (min_client, wl_min_client): the least work that shows the
// background JPEG at a screen's size as the saver shows it. Decodes it with libjpeg's
// scaled decoding to the least eighth of its size that covers the screen, as the saver
// does, and stretches it to sw x sh with the project's own area-averaging stretch (the
// graphics layer's halftone StretchBlt, linked in). With `nearest` it decodes at the
// largest power-of-two reduction that still covers the screen and resizes by the nearest
// pixel instead: the least work of all. An empty surface when the file cannot be read.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "system/gfx/gdi.h"
#include "system/gfx/surface.h"

namespace anchor {

// The least n of n/8 whose picture (libjpeg rounds each side up) covers w x h.
inline unsigned EighthsFor(unsigned fullWidth, unsigned fullHeight, int w, int h) {
  for (unsigned n = 1; n < 8; ++n)
    if ((fullWidth * n + 7) / 8 >= unsigned(w) && (fullHeight * n + 7) / 8 >= unsigned(h)) return n;
  return 8;
}

}  // namespace anchor

inline quba::gfx::Surface AnchorPicture(const char* path, int sw, int sh, bool nearest) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return {};
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGRX;
  if (nearest) {
    c.scale_num = 1;
    c.scale_denom = 1;
    while (c.scale_denom < 8 && c.image_width / (c.scale_denom * 2) >= unsigned(sw) &&
           c.image_height / (c.scale_denom * 2) >= unsigned(sh))
      c.scale_denom *= 2;
  } else {
    c.scale_num = anchor::EighthsFor(c.image_width, c.image_height, sw, sh);
    c.scale_denom = 8;
  }
  jpeg_start_decompress(&c);
  const int w = int(c.output_width), h = int(c.output_height);
  quba::gfx::Surface pic(w, h);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pic.row(int(c.output_scanline)));
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  if (!nearest)
    for (quba::gfx::Pixel& p : pic.pixels) p &= 0x00FFFFFF;  // the saver's pixels keep it 0

  quba::gfx::Surface screen(sw, sh);
  if (nearest) {
    std::vector<int> xs(static_cast<std::size_t>(sw));
    for (int x = 0; x < sw; ++x) xs[std::size_t(x)] = int(std::int64_t(x) * w / sw);
    for (int y = 0; y < sh; ++y) {
      const std::uint32_t* src = pic.row(int(std::int64_t(y) * h / sh));
      std::uint32_t* dst = screen.row(y);
      for (int x = 0; x < sw; ++x) dst[x] = src[xs[std::size_t(x)]];
    }
  } else {
    quba::HDC from = quba::create_surface_dc(&pic), to = quba::create_surface_dc(&screen);
    quba::SetStretchBltMode(to, quba::HALFTONE);
    quba::StretchBlt(to, 0, 0, sw, sh, from, 0, 0, w, h, quba::SRCCOPY);
    quba::DeleteDC(from);
    quba::DeleteDC(to);
  }
  return screen;
}
