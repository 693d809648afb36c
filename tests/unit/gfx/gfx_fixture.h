// Small memory DCs with colour or monochrome bitmaps, filled from pixel strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/gfx/gdi.h"

namespace quba::test {

// A memory DC holding its own bitmap; frees both.
struct MemDC {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  MemDC(int w, int h, COLORREF fill = RGB(0, 0, 0), bool mono = false) {
    dc = CreateCompatibleDC(nullptr);
    bmp = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(nullptr, w, h);
    old = SelectObject(dc, bmp);
    gfx::Surface* s = bitmap_surface(bmp);
    for (auto& p : s->pixels) p = mono ? (fill ? 0xFFFFFF : 0) : colorref_to_pixel(fill);
  }
  ~MemDC() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  MemDC(const MemDC&) = delete;
  MemDC& operator=(const MemDC&) = delete;
  gfx::Surface& surface() { return *bitmap_surface(bmp); }
  COLORREF at(int x, int y) { return GetPixel(dc, x, y); }
};

// Fills a surface from rows of characters, each mapped through `colours`.
inline void paint(gfx::Surface& s, const std::vector<std::string>& rows,
                  const std::string& keys, const std::vector<COLORREF>& colours) {
  for (int y = 0; y < int(rows.size()); ++y)
    for (int x = 0; x < int(rows[std::size_t(y)].size()); ++x)
      s.at(x, y) = colorref_to_pixel(colours[keys.find(rows[std::size_t(y)][std::size_t(x)])]);
}

}  // namespace quba::test
