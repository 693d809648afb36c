// The resampler behind StretchBlt, StretchDIBits and the DIB drawing library: nearest pixel
// for the plain stretch modes, area averaging (a box filter over each destination pixel's
// footprint in the source) for HALFTONE.
#include <algorithm>
#include <cmath>

#include "system/gfx/gdi_internal.h"

namespace quba::gfx::detail {
namespace {

constexpr int kMaxSamples = kMaxSamplesPerAxis;
constexpr std::uint32_t kOne = 256;  // fixed-point weight of a whole pixel per axis

// Scales the float weights [start, end) to integers summing to exactly kOne.
void fix_weights(std::vector<std::uint32_t>& w, const std::vector<double>& f, std::size_t start) {
  double total = 0;
  for (double v : f) total += v;
  std::uint32_t sum = 0;
  std::size_t largest = start;
  for (std::size_t q = 0; q < f.size(); ++q) {
    const auto v = std::uint32_t(std::lround(f[q] / total * kOne));
    w.push_back(v);
    sum += v;
    if (f[q] > f[largest - start]) largest = start + q;
  }
  w[largest] = w[largest] + kOne - sum;  // rounding leftovers go to the largest share
}

// For each destination index: the source positions it reads and their weights.
struct Axis {
  std::vector<int> first, count;
  std::vector<int> pos;
  std::vector<std::uint32_t> weight;  // per destination index they sum to kOne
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
  std::vector<double> shares;
  for (int i = i0; i < i1; ++i) {
    const std::size_t idx = std::size_t(i - i0);
    const int m = mirror ? dn - 1 - i : i;
    const double lo = s + m * k, hi = lo + k, centre = lo + k / 2;
    a.first[idx] = int(a.pos.size());
    if (!(centre >= 0 && centre < limit)) continue;
    a.ok[idx] = 1;
    if (!halftone) {
      a.pos.push_back(std::clamp(int(std::floor(centre)), 0, limit - 1));
      a.weight.push_back(kOne);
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
        a.weight.push_back(kOne / kMaxSamples);
      }
      a.count[idx] = kMaxSamples;
      continue;
    }
    const std::size_t start = a.weight.size();
    shares.clear();
    for (int p = p0; p < p1; ++p) {
      double w = std::min(chi, double(p + 1)) - std::max(clo, double(p));
      if (w <= 1e-9) continue;
      a.pos.push_back(p);
      shares.push_back(w);
    }
    if (shares.empty()) {  // footprint thinner than rounding: take the centre
      a.pos.push_back(std::clamp(int(std::floor(centre)), 0, limit - 1));
      shares.push_back(1.0);
    }
    fix_weights(a.weight, shares, start);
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
      // Weights per axis sum to 256, their products to 65536: 255 * 65536 fits 32 bits.
      std::uint32_t r = 0, g = 0, b = 0;
      for (int v = 0; v < yc; ++v) {
        const Pixel* row = src.base + std::ptrdiff_t(ay.pos[std::size_t(yf + v)]) * src.stride;
        const std::uint32_t wy = ay.weight[std::size_t(yf + v)];
        for (int u = 0; u < xc; ++u) {
          const Pixel p = row[ax.pos[std::size_t(xf + u)]];
          const std::uint32_t wgt = wy * ax.weight[std::size_t(xf + u)];
          r += wgt * pixel_r(p);
          g += wgt * pixel_g(p);
          b += wgt * pixel_b(p);
        }
      }
      constexpr std::uint32_t half = kOne * kOne / 2;
      o[i] = make_pixel(std::uint8_t((r + half) >> 16), std::uint8_t((g + half) >> 16),
                        std::uint8_t((b + half) >> 16));
    }
  }
}

}  // namespace quba::gfx::detail
