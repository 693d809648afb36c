// The resampler behind StretchBlt, StretchDIBits and the DIB drawing library: nearest pixel
// for the plain stretch modes, area averaging (a box filter over each destination pixel's
// footprint in the source) for HALFTONE.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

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

// The inner loops are built for AVX2 too, chosen by the processor when the program loads;
// not under the thread sanitizer, whose runtime is not ready when that choice runs.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUBA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QUBA_THREAD_SANITIZER 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QUBA_THREAD_SANITIZER)
#define QUBA_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QUBA_WIDE_VECTORS
#endif

// The row sums and the destination are addressed byte by byte in the pixels' memory order.
static_assert(std::endian::native == std::endian::little);

// o[k] = w0[k] b0[k] + w1[k] b1[k] for w0 + w1 <= 256: below 65536, so 16-bit lanes hold it.
QUBA_WIDE_VECTORS
void weigh_columns(std::uint16_t* __restrict o, const std::uint8_t* __restrict b0,
                   const std::uint8_t* __restrict b1, const std::uint16_t* __restrict w0,
                   const std::uint16_t* __restrict w1, std::size_t lanes) {
  for (std::size_t k = 0; k < lanes; ++k) o[k] = std::uint16_t(w0[k] * b0[k] + w1[k] * b1[k]);
}

// o[k] = (wy0 h0[k] + wy1 h1[k] + 2^15) >> 16 for wy0 + wy1 = 256, in 16-bit lanes: with
// h = 256 hi + lo (hi, lo bytes) the sums A of wy * hi and B of wy * lo stay below 65536, the
// total is 256 A + B, and its rounded top byte is A / 256 plus the carry out of
// A % 256 + B / 256 + 128 (the low byte of B cannot carry into the top).
QUBA_WIDE_VECTORS
void blend_rows(std::uint8_t* __restrict o, const std::uint16_t* __restrict h0,
                const std::uint16_t* __restrict h1, std::uint16_t wy0, std::uint16_t wy1,
                std::size_t lanes) {
  for (std::size_t k = 0; k < lanes; ++k) {
    const std::uint16_t hi = std::uint16_t(wy0 * (h0[k] >> 8) + wy1 * (h1[k] >> 8));
    const std::uint16_t lo = std::uint16_t(wy0 * (h0[k] & 0xFF) + wy1 * (h1[k] & 0xFF));
    o[k] = std::uint8_t((hi >> 8) + (((hi & 0xFF) + (lo >> 8) + 128) >> 8));
  }
}

// Area averaging in two passes: each source row that a destination row reads is first
// averaged along x (kept exact: weights times channels, at most 255 * 256, so it fits 16
// bits and nothing is rounded), then the rows are weighted along y and rounded once. The
// sums are the same integers as weighting every source pixel by the product of its two
// weights (weigh_direct), so the result is the same pixel for pixel, at a cost of
// (x samples + y samples) per pixel instead of their product.
//
// A row averaged along x holds four 16-bit sums per destination column in the byte order of
// a pixel (B, G, R, then 0), so the pass along y writes the destination's bytes directly.
class Separable {
 public:
  Separable(const View& src, const Axis& ax, int w) : src_(src), ax_(ax), w_(w) {
    lanes_ = std::size_t(w) * 4;
    cache_.assign(lanes_ * kSlots, 0);
    std::fill(std::begin(source_), std::end(source_), -1);
    // Every column inside the source and reading at most two source pixels (any enlargement,
    // and reductions down to half): the sums take a loop without inner counts.
    pairs_ = true;
    for (int i = 0; i < w && pairs_; ++i)
      pairs_ = ax.ok[std::size_t(i)] && ax.count[std::size_t(i)] <= 2;
    if (!pairs_) return;
    p0_.resize(std::size_t(w));
    p1_.resize(std::size_t(w));
    w0_.assign(lanes_, 0);
    w1_.assign(lanes_, 0);
    g0_.resize(std::size_t(w));
    g1_.resize(std::size_t(w));
    for (std::size_t i = 0; i < std::size_t(w); ++i) {
      const std::size_t f = std::size_t(ax.first[i]);
      const bool two = ax.count[i] == 2;
      p0_[i] = ax.pos[f];
      p1_[i] = two ? ax.pos[f + 1] : ax.pos[f];
      // B, G and R weighted; the fourth byte of a source pixel is no colour and weighs 0.
      for (std::size_t c = 0; c < 3; ++c) {
        w0_[4 * i + c] = std::uint16_t(ax.weight[f]);
        w1_[4 * i + c] = two ? std::uint16_t(ax.weight[f + 1]) : 0;
      }
    }
  }

  // Destination rows [b0, b1) of the axis to out (row b0 first, `stride` pixels apart) and
  // their marks to covered (w_ apart), which may be null when every column is inside.
  void rows(const Axis& ay, int b0, int b1, Pixel* out, std::ptrdiff_t stride,
            std::uint8_t* covered) {
    constexpr std::uint32_t half = kOne * kOne / 2;
    // A local bound: the byte stores below could otherwise alias the member and keep the
    // loops from being vectorised.
    const std::size_t lanes = lanes_;
    std::vector<std::uint32_t> acc;
    for (int j = b0; j < b1; ++j) {
      if (!ay.ok[std::size_t(j)]) continue;
      const int yc = ay.count[std::size_t(j)], yf = ay.first[std::size_t(j)];
      auto* __restrict o = reinterpret_cast<std::uint8_t*>(out + std::ptrdiff_t(j - b0) * stride);
      if (yc <= 2) {
        // Two samples are neighbouring rows, in different slots of the cache.
        const std::uint16_t* __restrict h0 = row_of(ay.pos[std::size_t(yf)]);
        const std::uint16_t* __restrict h1 = yc == 2 ? row_of(ay.pos[std::size_t(yf + 1)]) : h0;
        const std::uint16_t wy0 = std::uint16_t(ay.weight[std::size_t(yf)]);
        const std::uint16_t wy1 = yc == 2 ? std::uint16_t(ay.weight[std::size_t(yf + 1)]) : 0;
        blend_rows(o, h0, h1, wy0, wy1, lanes);
      } else {
        acc.assign(lanes, 0);
        std::uint32_t* __restrict a = acc.data();
        for (int v = 0; v < yc; ++v) {
          const std::uint16_t* __restrict hr = row_of(ay.pos[std::size_t(yf + v)]);
          const std::uint32_t wy = ay.weight[std::size_t(yf + v)];
          for (std::size_t k = 0; k < lanes; ++k) a[k] += wy * hr[k];
        }
        for (std::size_t k = 0; k < lanes; ++k) o[k] = std::uint8_t((a[k] + half) >> 16);
      }
      if (!covered) continue;
      std::uint8_t* c = covered + std::size_t(j - b0) * std::size_t(w_);
      if (pairs_) {
        std::fill_n(c, w_, std::uint8_t(1));
        continue;
      }
      // Columns outside the source were summed as zero; they stay uncovered.
      for (int i = 0; i < w_; ++i) c[i] = ax_.ok[std::size_t(i)];
    }
  }

 private:
  static constexpr int kSlots = 32;

  const std::uint16_t* row_of(int sy) {
    const std::size_t slot = std::size_t(sy & (kSlots - 1));
    std::uint16_t* __restrict o = cache_.data() + slot * lanes_;
    if (source_[slot] == sy) return o;
    source_[slot] = sy;
    const Pixel* line = src_.base + std::ptrdiff_t(sy) * src_.stride;
    if (pairs_) {
      // The two source pixels of each column side by side, then weighed byte by byte.
      const int* __restrict p0 = p0_.data();
      const int* __restrict p1 = p1_.data();
      Pixel* __restrict g0 = g0_.data();
      Pixel* __restrict g1 = g1_.data();
      const std::size_t w = std::size_t(w_);
      for (std::size_t i = 0; i < w; ++i) {
        g0[i] = line[p0[i]];
        g1[i] = line[p1[i]];
      }
      weigh_columns(o, reinterpret_cast<const std::uint8_t*>(g0),
                    reinterpret_cast<const std::uint8_t*>(g1), w0_.data(), w1_.data(), lanes_);
      return cache_.data() + slot * lanes_;
    }
    for (int i = 0; i < w_; ++i, o += 4) {
      std::uint32_t cr = 0, cg = 0, cb = 0;
      if (ax_.ok[std::size_t(i)]) {
        const int xc = ax_.count[std::size_t(i)], xf = ax_.first[std::size_t(i)];
        for (int u = 0; u < xc; ++u) {
          const Pixel p = line[ax_.pos[std::size_t(xf + u)]];
          const std::uint32_t wx = ax_.weight[std::size_t(xf + u)];
          cr += wx * pixel_r(p);
          cg += wx * pixel_g(p);
          cb += wx * pixel_b(p);
        }
      }
      o[0] = std::uint16_t(cb);
      o[1] = std::uint16_t(cg);
      o[2] = std::uint16_t(cr);
      o[3] = 0;
    }
    return cache_.data() + slot * lanes_;
  }

  const View& src_;
  const Axis& ax_;
  int w_;
  std::size_t lanes_ = 0;
  std::vector<std::uint16_t> cache_;  // kSlots rows of lanes_ sums
  int source_[kSlots];                // the source row each slot holds, -1 for none
  bool pairs_ = false;
  std::vector<int> p0_, p1_;            // per column: its two source pixels
  std::vector<std::uint16_t> w0_, w1_;  // per byte of a column: their weights
  std::vector<Pixel> g0_, g1_;          // the row's two source pixels of each column
};

// Weights every source pixel by the product of its two axis weights: the nearest modes
// (one sample per axis) and the reference the separable passes equal.
// Rows [b0, b1) to out and covered as in Separable::rows.
void weigh_direct(const View& src, const Axis& ax, const Axis& ay, int w, int b0, int b1,
                  Pixel* out, std::ptrdiff_t stride, std::uint8_t* covered) {
  for (int j = b0; j < b1; ++j) {
    if (!ay.ok[std::size_t(j)]) continue;
    const int yc = ay.count[std::size_t(j)], yf = ay.first[std::size_t(j)];
    Pixel* o = out + std::ptrdiff_t(j - b0) * stride;
    std::uint8_t* c = covered ? covered + std::size_t(j - b0) * std::size_t(w) : nullptr;
    for (int i = 0; i < w; ++i) {
      if (!ax.ok[std::size_t(i)]) continue;
      const int xc = ax.count[std::size_t(i)], xf = ax.first[std::size_t(i)];
      if (c) c[i] = 1;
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

}  // namespace

struct Resampler::State {
  View src;
  bool halftone = false;
  bool inside = false;  // every destination pixel has its source centre inside the view
  int j0 = 0, w = 0;
  Axis ax, ay;
  std::unique_ptr<Separable> separable;
};

Resampler::Resampler(const View& src, double sx, double sy, double sw, double sh, int dw,
                     int dh, bool mirror_x, bool mirror_y, int i0, int j0, int i1, int j1,
                     bool halftone)
    : s_(std::make_unique<State>()) {
  s_->src = src;
  s_->halftone = halftone;
  s_->j0 = j0;
  s_->w = std::max(i1 - i0, 0);
  if (s_->w <= 0 || j1 <= j0 || src.width <= 0 || src.height <= 0) {
    s_->w = 0;
    return;
  }
  build_axis(sx, sw, dw, mirror_x, i0, i1, src.width, halftone, s_->ax);
  build_axis(sy, sh, dh, mirror_y, j0, j1, src.height, halftone, s_->ay);
  auto all = [](const std::vector<std::uint8_t>& ok) {
    return std::all_of(ok.begin(), ok.end(), [](std::uint8_t v) { return v != 0; });
  };
  s_->inside = all(s_->ax.ok) && all(s_->ay.ok);
  if (halftone) s_->separable = std::make_unique<Separable>(s_->src, s_->ax, s_->w);
}

Resampler::~Resampler() = default;

bool Resampler::covers_all() const { return s_->w > 0 && s_->inside; }

void Resampler::run(int b0, int b1, Pixel* out, std::ptrdiff_t stride, std::uint8_t* covered,
                    bool direct) {
  if (s_->separable && !direct)
    s_->separable->rows(s_->ay, b0 - s_->j0, b1 - s_->j0, out, stride, covered);
  else
    weigh_direct(s_->src, s_->ax, s_->ay, s_->w, b0 - s_->j0, b1 - s_->j0, out, stride, covered);
}

void Resampler::rows(int b0, int b1, std::vector<Pixel>& out,
                     std::vector<std::uint8_t>& covered, bool direct) {
  const std::size_t n = std::size_t(s_->w) * std::size_t(std::max(b1 - b0, 0));
  out.assign(n, 0);
  covered.assign(n, 0);
  if (n) run(b0, b1, out.data(), s_->w, covered.data(), direct);
}

void Resampler::rows_into(int b0, int b1, Pixel* out, std::ptrdiff_t stride) {
  if (b1 > b0 && covers_all()) run(b0, b1, out, stride, nullptr, false);
}

}  // namespace quba::gfx::detail
