// The resampler behind StretchBlt, StretchDIBits and the DIB drawing library: nearest pixel
// for the plain stretch modes, area averaging (a box filter over each destination pixel's
// footprint in the source) for HALFTONE.
#include <algorithm>
#include <cmath>

#include "system/gfx/gdi_internal.h"

namespace quba::gfx::detail {
namespace {

constexpr int kMaxSamples = kMaxSamplesPerAxis;

// For each destination index: the source positions it reads and their weights.
struct Axis {
  std::vector<int> first, count;
  std::vector<int> pos;
  std::vector<float> weight;
  std::vector<std::uint8_t> ok;
};

void build_axis(double s, double len, int dn, bool mirror, int i0, int i1, int limit,
                bool halftone, Axis& a) {
  const double k = len / dn;
  const int n = i1 - i0;
  a.first.assign(std::size_t(n), 0);
  a.count.assign(std::size_t(n), 0);
  a.ok.assign(std::size_t(n), 0);
  a.pos.clear();
  a.weight.clear();
  for (int i = i0; i < i1; ++i) {
    const std::size_t idx = std::size_t(i - i0);
    const int m = mirror ? dn - 1 - i : i;
    const double lo = s + m * k, hi = lo + k, centre = lo + k / 2;
    a.first[idx] = int(a.pos.size());
    if (!(centre >= 0 && centre < limit)) continue;
    a.ok[idx] = 1;
    if (!halftone) {
      a.pos.push_back(std::clamp(int(std::floor(centre)), 0, limit - 1));
      a.weight.push_back(1.0f);
      a.count[idx] = 1;
      continue;
    }
    const double clo = std::max(lo, 0.0), chi = std::min(hi, double(limit));
    const int p0 = int(std::floor(clo));
    const int p1 = std::max(p0 + 1, int(std::ceil(chi)));
    if (p1 - p0 > kMaxSamples) {
      const double step = (chi - clo) / kMaxSamples;
      for (int t = 0; t < kMaxSamples; ++t) {
        a.pos.push_back(std::clamp(int(std::floor(clo + (t + 0.5) * step)), 0, limit - 1));
        a.weight.push_back(1.0f / kMaxSamples);
      }
      a.count[idx] = kMaxSamples;
      continue;
    }
    double total = 0;
    const std::size_t start = a.weight.size();
    for (int p = p0; p < p1; ++p) {
      double w = std::min(chi, double(p + 1)) - std::max(clo, double(p));
      if (w <= 1e-9) continue;
      a.pos.push_back(p);
      a.weight.push_back(float(w));
      total += w;
    }
    if (a.weight.size() == start) {  // footprint thinner than rounding: take the centre
      a.pos.push_back(std::clamp(int(std::floor(centre)), 0, limit - 1));
      a.weight.push_back(1.0f);
      total = 1;
    }
    for (std::size_t q = start; q < a.weight.size(); ++q) a.weight[q] = float(a.weight[q] / total);
    a.count[idx] = int(a.weight.size() - start);
  }
}

}  // namespace

void resample(const View& src, double sx, double sy, double sw, double sh, int dw, int dh,
              bool mirror_x, bool mirror_y, int i0, int j0, int i1, int j1, bool halftone,
              std::vector<Pixel>& out, std::vector<std::uint8_t>& covered) {
  const int w = i1 - i0, h = j1 - j0;
  out.assign(std::size_t(w) * std::size_t(h), 0);
  covered.assign(out.size(), 0);
  if (w <= 0 || h <= 0 || src.width <= 0 || src.height <= 0) return;
  Axis ax, ay;
  build_axis(sx, sw, dw, mirror_x, i0, i1, src.width, halftone, ax);
  build_axis(sy, sh, dh, mirror_y, j0, j1, src.height, halftone, ay);
  for (int j = 0; j < h; ++j) {
    if (!ay.ok[std::size_t(j)]) continue;
    const int yc = ay.count[std::size_t(j)], yf = ay.first[std::size_t(j)];
    Pixel* o = out.data() + std::size_t(j) * std::size_t(w);
    std::uint8_t* c = covered.data() + std::size_t(j) * std::size_t(w);
    for (int i = 0; i < w; ++i) {
      if (!ax.ok[std::size_t(i)]) continue;
      const int xc = ax.count[std::size_t(i)], xf = ax.first[std::size_t(i)];
      c[i] = 1;
      if (xc == 1 && yc == 1) {
        o[i] = src.base[std::ptrdiff_t(ay.pos[std::size_t(yf)]) * src.stride +
                        ax.pos[std::size_t(xf)]] & kWhite;
        continue;
      }
      float r = 0, g = 0, b = 0;
      for (int v = 0; v < yc; ++v) {
        const Pixel* row = src.base + std::ptrdiff_t(ay.pos[std::size_t(yf + v)]) * src.stride;
        const float wy = ay.weight[std::size_t(yf + v)];
        for (int u = 0; u < xc; ++u) {
          const Pixel p = row[ax.pos[std::size_t(xf + u)]];
          const float wgt = wy * ax.weight[std::size_t(xf + u)];
          r += wgt * pixel_r(p);
          g += wgt * pixel_g(p);
          b += wgt * pixel_b(p);
        }
      }
      auto q = [](float v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
      o[i] = make_pixel(q(r), q(g), q(b));
    }
  }
}

}  // namespace quba::gfx::detail
