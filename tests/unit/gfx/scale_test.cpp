// The area-averaging resampler: its separable passes (with their shortcut for footprints of
// at most two source pixels per axis, in bands or straight into a destination) against
// weighing every source pixel by the product of its two weights, on random pictures.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "system/gfx/gdi_internal.h"

namespace quba::gfx::detail {
namespace {

struct ScaleCase {
  const char* name;
  int src_w, src_h;          // the view
  double sx, sy, sw, sh;     // the source rectangle, in view coordinates
  int dw, dh;                // the destination
  bool mirror_x, mirror_y;
  int i0, j0, i1, j1;        // the destination part drawn
  int band;                  // rows per call
};

TEST(GdiScale, SeparableAreaAveragingEqualsTheTwoDimensionalWeighting) {
  const ScaleCase cases[] = {
      {"picture to screen", 96, 72, 0, 0, 96, 72, 128, 102, false, false, 0, 0, 128, 102, 51},
      {"picture to a smaller screen", 96, 72, 0, 0, 96, 72, 64, 48, false, false, 0, 0, 64, 48, 64},
      {"odd enlargement", 13, 7, 0, 0, 13, 7, 41, 29, false, false, 0, 0, 41, 29, 5},
      {"odd reduction", 57, 43, 0, 0, 57, 43, 17, 11, false, false, 0, 0, 17, 11, 3},
      {"far reduction", 300, 200, 0, 0, 300, 200, 9, 7, false, false, 0, 0, 9, 7, 7},
      {"up in x, down in y", 20, 60, 0, 0, 20, 60, 47, 23, false, false, 0, 0, 47, 23, 4},
      {"mirrored", 31, 23, 0, 0, 31, 23, 50, 37, true, true, 0, 0, 50, 37, 8},
      {"mirrored reduction", 31, 23, 0, 0, 31, 23, 19, 14, true, false, 0, 0, 19, 14, 14},
      {"clipped destination", 40, 30, 0, 0, 40, 30, 70, 55, false, true, 9, 13, 61, 40, 6},
      {"part of the source", 40, 30, 7.5, 3.25, 21, 17, 33, 26, false, false, 0, 0, 33, 26, 26},
      {"source beyond the view", 40, 30, -6, -4, 52, 38, 60, 45, false, false, 0, 0, 60, 45, 9},
      {"one pixel wide", 1, 9, 0, 0, 1, 9, 5, 4, false, false, 0, 0, 5, 4, 1},
  };
  std::mt19937 rng(7);
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pixel> picture(std::size_t(c.src_w) * std::size_t(c.src_h));
    for (Pixel& p : picture) p = rng();  // the top byte set too: it must not leak in
    const View view{picture.data(), c.src_w, c.src_w, c.src_h};
    Resampler fast(view, c.sx, c.sy, c.sw, c.sh, c.dw, c.dh, c.mirror_x, c.mirror_y, c.i0, c.j0,
                   c.i1, c.j1, true);
    Resampler plain(view, c.sx, c.sy, c.sw, c.sh, c.dw, c.dh, c.mirror_x, c.mirror_y, c.i0, c.j0,
                    c.i1, c.j1, true);
    std::vector<Pixel> got, want;
    std::vector<std::uint8_t> got_covered, want_covered;
    for (int b0 = c.j0; b0 < c.j1; b0 += c.band) {
      const int b1 = std::min(c.j1, b0 + c.band);
      fast.rows(b0, b1, got, got_covered);
      plain.rows(b0, b1, want, want_covered, true);
      ASSERT_EQ(got_covered, want_covered) << "rows from " << b0;
      for (std::size_t k = 0; k < got.size(); ++k) {
        if (!got_covered[k]) continue;
        ASSERT_EQ(got[k], want[k]) << "rows from " << b0 << ", pixel " << k;
      }
    }
    // Straight into a destination, where every pixel has its source.
    if (!fast.covers_all()) continue;
    const int w = c.i1 - c.i0, stride = w + 3;
    std::vector<Pixel> into(std::size_t(stride) * std::size_t(c.j1 - c.j0), 0xFF000000u);
    fast.rows_into(c.j0, c.j1, into.data(), stride);
    plain.rows(c.j0, c.j1, want, want_covered, true);
    for (int j = 0; j < c.j1 - c.j0; ++j)
      for (int i = 0; i < stride; ++i)
        ASSERT_EQ(into[std::size_t(j * stride + i)],
                  i < w ? want[std::size_t(j * w + i)] : 0xFF000000u)
            << "straight, row " << j << ", column " << i;
  }
}

}  // namespace
}  // namespace quba::gfx::detail
