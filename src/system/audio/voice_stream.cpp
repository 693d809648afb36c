#include "system/audio/voice_stream.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <numeric>

#include "system/audio/output.h"

namespace quba::audio {

// h(t) = fc * sinc(fc * t) * kaiser(t / N) for |t| < N, tabulated at kPhases points per
// input frame and read with linear interpolation between neighbouring points.
// When the two rates share a large factor the read position takes only a few distinct
// fractions (two from 22.05 kHz, 147 from 48 kHz): then the coefficients of each are
// computed exactly once, ahead.
struct SincKernel {
  int half = 16;  // N: frames used on each side of the read position
  std::vector<float> table;  // 2 * N * kPhases + 1 points, t from -N to N
  int64_t phase_step = 0;    // fractions are multiples of this (of the output rate); 0: none
  std::vector<float> exact;  // 2 * N coefficients per fraction, when phase_step > 0
};

namespace {

constexpr int kPhases = 256;
constexpr double kBeta = 8.6;  // Kaiser window: about 90 dB stop-band attenuation

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

constexpr int kMaxExactPhases = 1024;

std::shared_ptr<const SincKernel> make_kernel(int source_rate) {
  // Pass band ends a little below the lower Nyquist frequency; a narrower band (down-
  // sampling) needs proportionally more taps for the same steepness.
  const double fc = 0.94 * std::min(1.0, double(kOutputRate) / source_rate);
  auto k = std::make_shared<SincKernel>();
  k->half = std::min(64, int(std::ceil(16 / std::min(1.0, double(kOutputRate) / source_rate))));
  const int n = k->half;
  k->table.resize(size_t(2 * n * kPhases + 1));
  const double i0b = bessel_i0(kBeta);
  auto h = [&](double t) {
    const double x = M_PI * fc * t;
    const double sinc = t == 0 ? 1.0 : std::sin(x) / x;
    const double r = t / n;
    const double w = std::fabs(r) >= 1 ? 0.0 : bessel_i0(kBeta * std::sqrt(1 - r * r)) / i0b;
    return float(fc * sinc * w);
  };
  for (int m = 0; m <= 2 * n * kPhases; ++m) k->table[size_t(m)] = h(double(m) / kPhases - n);
  const int64_t g = std::gcd(int64_t(source_rate), int64_t(kOutputRate));
  const int64_t phases = kOutputRate / g;
  if (phases <= kMaxExactPhases) {
    k->phase_step = g;
    k->exact.resize(size_t(phases * 2 * n));
    for (int64_t p = 0; p < phases; ++p) {
      const double f = double(p * g) / kOutputRate;
      for (int j = -n + 1, c = 0; j <= n; ++j, ++c) k->exact[size_t(p * 2 * n + c)] = h(j - f);
    }
  }
  return k;
}

// The kernels of the last few rates stay made (a clip reopens its voice at every pass);
// a voice holds its own reference, so dropping one from here is always safe.
std::shared_ptr<const SincKernel> kernel_for(int source_rate) {
  constexpr size_t kKept = 8;
  static std::mutex mutex;
  static std::deque<std::pair<int, std::shared_ptr<const SincKernel>>> cache;  // newest first
  std::lock_guard lock(mutex);
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->first == source_rate) {
      auto kernel = it->second;
      cache.erase(it);
      cache.emplace_front(source_rate, kernel);
      return kernel;
    }
  }
  auto kernel = make_kernel(source_rate);
  cache.emplace_front(source_rate, kernel);
  if (cache.size() > kKept) cache.pop_back();
  return kernel;
}

}  // namespace

VoiceStream::VoiceStream(int source_rate) : rate_(source_rate) {
  if (source_rate != kOutputRate) {
    kernel_ = kernel_for(source_rate);
    coef_.resize(size_t(2 * kernel_->half));
  }
}

VoiceStream::~VoiceStream() = default;

int64_t VoiceStream::input_wanted(int frames) const {
  if (!kernel_) return ipos_ + frames;
  const int64_t advance = (num_ + int64_t(frames) * rate_) / kOutputRate;
  return ipos_ + advance + kernel_->half + 1;
}

void VoiceStream::push(const float* stereo, size_t frames) {
  fifo_.insert(fifo_.end(), stereo, stereo + 2 * frames);
  end_ += int64_t(frames);
}

float VoiceStream::at(int64_t frame, int channel) const {
  if (frame < base_ || frame >= end_) return 0.0f;
  return fifo_[size_t(2 * (frame - base_) + channel)];
}

void VoiceStream::trim() {
  // Keep what the kernel still reaches behind the read position.
  const int64_t keep_from = ipos_ - (kernel_ ? kernel_->half : 0);
  const int64_t drop = keep_from - base_;
  if (drop > 4096 || (drop > 0 && drop * 2 >= end_ - base_)) {
    const int64_t n = std::min(drop, end_ - base_);
    fifo_.erase(fifo_.begin(), fifo_.begin() + 2 * n);
    base_ += n;
  }
}

int VoiceStream::render(float* out, int frames, float gl, float gr) {
  int done = 0;
  if (!kernel_) {
    const int n = int(std::min<int64_t>(frames, end_ - ipos_));
    const float* in = fifo_.data() + 2 * (ipos_ - base_);
    for (int i = 0; i < n; ++i) {
      out[2 * i] += in[2 * i] * gl;
      out[2 * i + 1] += in[2 * i + 1] * gr;
    }
    ipos_ += n;
    done = n;
  } else {
    const int half = kernel_->half;
    const float* table = kernel_->table.data();
    while (done < frames && ipos_ < end_) {
      // Coefficients for the fraction f = num_ / output rate: h(j - f), j = -N+1 .. N.
      const float* coef;
      if (kernel_->phase_step > 0) {
        coef = kernel_->exact.data() + (num_ / kernel_->phase_step) * 2 * half;
      } else {
        const double phase = double(num_) * kPhases / kOutputRate;
        const int m0 = int(phase);
        const float a = float(phase - m0);
        for (int j = -half + 1, c = 0; j <= half; ++j, ++c) {
          const int idx = (j + half) * kPhases - m0;
          coef_[size_t(c)] = (1 - a) * table[idx] + a * table[idx - 1];
        }
        coef = coef_.data();
      }
      float l = 0, r = 0;
      const int64_t first = ipos_ - half + 1;
      if (first >= base_ && ipos_ + half < end_) {
        const float* in = fifo_.data() + 2 * (first - base_);
        for (int c = 0; c < 2 * half; ++c) {
          l += in[2 * c] * coef[c];
          r += in[2 * c + 1] * coef[c];
        }
      } else {
        for (int c = 0; c < 2 * half; ++c) {
          l += at(first + c, 0) * coef[c];
          r += at(first + c, 1) * coef[c];
        }
      }
      out[2 * done] += l * gl;
      out[2 * done + 1] += r * gr;
      ++done;
      num_ += rate_;
      ipos_ += num_ / kOutputRate;
      num_ %= kOutputRate;
    }
  }
  trim();
  return done;
}

void VoiceStream::clear() {
  fifo_.clear();
  base_ = end_ = ipos_ = num_ = 0;
}

}  // namespace quba::audio
