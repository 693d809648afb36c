// Opening built AVI files through the library's calls, and reading packed DIBs back as
// 0x00RRGGBB pixels (top row first) independently of the library.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "aviplay/avifile/avifile.h"
#include "support/avi_builder.h"

namespace quba::test {

struct OpenedAvi {
  PAVIFILE file = nullptr;
  PAVISTREAM video = nullptr;
  PAVISTREAM audio = nullptr;
  PGETFRAME frames = nullptr;
  HRESULT open_result = AVIERR_OK;

  explicit OpenedAvi(const Bytes& avi, const BITMAPINFOHEADER* wanted = nullptr) {
    open_result = AVIFileOpenMemory(&file, avi.data(), avi.size());
    if (!file) return;
    AVIFileGetStream(file, &video, streamtypeVIDEO, 0);
    AVIFileGetStream(file, &audio, streamtypeAUDIO, 0);
    if (video) frames = AVIStreamGetFrameOpen(video, wanted);
  }
  ~OpenedAvi() {
    if (frames) AVIStreamGetFrameClose(frames);
    if (audio) AVIStreamRelease(audio);
    if (video) AVIStreamRelease(video);
    if (file) AVIFileRelease(file);
  }
  OpenedAvi(const OpenedAvi&) = delete;
  OpenedAvi& operator=(const OpenedAvi&) = delete;

  const BITMAPINFOHEADER* frame(LONG pos) const {
    return static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, pos));
  }
  AVISTREAMINFOA info(PAVISTREAM s) const {
    AVISTREAMINFOA i{};
    AVIStreamInfo(s, &i, sizeof i);
    return i;
  }
};

using Picture = std::vector<std::uint32_t>;  // 0x00RRGGBB, top row first

// Reads an uncompressed 8, 24 or 32-bit packed DIB, either row order.
inline Picture dib_pixels(const BITMAPINFOHEADER* bi) {
  Picture out;
  if (!bi) return out;
  const auto* base = reinterpret_cast<const std::uint8_t*>(bi);
  const auto* table = reinterpret_cast<const RGBQUAD*>(base + bi->biSize);
  const std::uint8_t* bits = base + bi->biSize + 4 * bi->biClrUsed;
  int w = bi->biWidth, h = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
  std::size_t stride = std::size_t((w * bi->biBitCount + 31) / 32 * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = bits + std::size_t(bi->biHeight < 0 ? y : h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      std::uint8_t b, g, r;
      if (bi->biBitCount == 8) {
        const RGBQUAD& q = table[row[x]];
        b = q.rgbBlue, g = q.rgbGreen, r = q.rgbRed;
      } else {
        const std::uint8_t* p = row + x * (bi->biBitCount / 8);
        b = p[0], g = p[1], r = p[2];
      }
      out.push_back((std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b);
    }
  }
  return out;
}

// A grey-ish palette where entry i is (i, 255 - i, i / 2), so every index is distinct.
inline std::vector<RGBQUAD> test_palette(int n) {
  std::vector<RGBQUAD> p;
  for (int i = 0; i < n; ++i)
    p.push_back({std::uint8_t(i / 2), std::uint8_t(255 - i), std::uint8_t(i), 0});
  return p;
}
inline std::uint32_t palette_rgb(int i) {
  return (std::uint32_t(i) << 16) | (std::uint32_t(255 - i) << 8) | std::uint32_t(i / 2);
}

}  // namespace quba::test
