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

// Area averaging in two passes: each source row that a destination row reads is first
// averaged along x (kept exact: weights times channels, at most 255 * 256, so nothing is
// rounded), then the rows are weighted along y and rounded once. The sums are the same
// integers as weighting every source pixel by the product of its two weights, so the
// result is the same pixel for pixel, at a cost of (x samples + y samples) per pixel
// instead of their product.
void resample_separable(const View& src, const Axis& ax, const Axis& ay, int w, int h,
                        std::vector<Pixel>& out, std::vector<std::uint8_t>& covered) {
  struct Row {
    int source = -1;
    std::vector<std::uint32_t> rgb;  // 3 per destination column
  };
  constexpr int kSlots = 32;
  std::vector<Row> rows(kSlots);
  auto row_of = [&](int sy) -> const std::uint32_t* {
    Row& r = rows[std::size_t(sy & (kSlots - 1))];
    if (r.source == sy) return r.rgb.data();
    r.source = sy;
    r.rgb.assign(std::size_t(w) * 3, 0);
    const Pixel* line = src.base + std::ptrdiff_t(sy) * src.stride;
    std::uint32_t* o = r.rgb.data();
    for (int i = 0; i < w; ++i, o += 3) {
      if (!ax.ok[std::size_t(i)]) continue;
      const int xc = ax.count[std::size_t(i)], xf = ax.first[std::size_t(i)];
      std::uint32_t cr = 0, cg = 0, cb = 0;
      for (int u = 0; u < xc; ++u) {
        const Pixel p = line[ax.pos[std::size_t(xf + u)]];
        const std::uint32_t wx = ax.weight[std::size_t(xf + u)];
        cr += wx * pixel_r(p);
        cg += wx * pixel_g(p);
        cb += wx * pixel_b(p);
      }
      o[0] = cr;
      o[1] = cg;
      o[2] = cb;
    }
    return r.rgb.data();
  };
  std::vector<std::uint32_t> acc(std::size_t(w) * 3);
  for (int j = 0; j < h; ++j) {
    if (!ay.ok[std::size_t(j)]) continue;
    const int yc = ay.count[std::size_t(j)], yf = ay.first[std::size_t(j)];
    std::fill(acc.begin(), acc.end(), 0u);
    for (int v = 0; v < yc; ++v) {
      const std::uint32_t* __restrict hr = row_of(ay.pos[std::size_t(yf + v)]);
      const std::uint32_t wy = ay.weight[std::size_t(yf + v)];
      std::uint32_t* __restrict a = acc.data();
      for (std::size_t k = 0; k < acc.size(); ++k) a[k] += wy * hr[k];
    }
    Pixel* o = out.data() + std::size_t(j) * std::size_t(w);
    std::uint8_t* c = covered.data() + std::size_t(j) * std::size_t(w);
    constexpr std::uint32_t half = kOne * kOne / 2;
    for (int i = 0; i < w; ++i) {
      if (!ax.ok[std::size_t(i)]) continue;
      c[i] = 1;
      const std::uint32_t* q = acc.data() + std::size_t(i) * 3;
      o[i] = make_pixel(std::uint8_t((q[0] + half) >> 16), std::uint8_t((q[1] + half) >> 16),
                        std::uint8_t((q[2] + half) >> 16));
    }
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
  if (halftone) {
    resample_separable(src, ax, ay, w, h, out, covered);
    return;
  }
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
