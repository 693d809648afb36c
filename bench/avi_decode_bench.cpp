// Decoding one AVI frame into a packed DIB, against the floor of copying the same output
// bytes once. Clips of 8 frames are built in memory (so the file system is not measured):
// raw 24-bit frames, and RLE8 frames of a figure on a plain backdrop, the shape of the
// saver's own clip. Every iteration asks for the next frame, so each one is decoded. The
// "FromFile" cases read the same clips through a file (from the page cache).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aviplay/avifile/avifile.h"
#include "support/avi_builder.h"

namespace {

using namespace quba;
using namespace quba::test;

constexpr int kFrames = 8;

// Palette index of pixel (x, y) (top row first) in frame k: backdrop 0, a moving
// figure of flat parts, and a patch of fine detail that makes literals.
std::uint8_t figure(int x, int y, int k, int w, int h) {
  int cx = w / 3 + k * w / 40, cy = h / 2;
  int dx = x - cx, dy = y - cy;
  if (dx * dx * 16 + dy * dy * 4 < w * h / 2) return std::uint8_t(1 + (dy > 0));
  if (x > cx && x < cx + w / 8 && y > cy - h / 3 && y < cy - h / 5) return std::uint8_t(3 + ((x ^ y ^ k) & 7));
  if (std::abs(dx) < w / 40 && y > cy) return 12;
  return 0;
}

// RLE8 of one picture (rows bottom-up): runs of 2 or more, literals of 3 or more.
Bytes rle8_encode(const std::vector<std::uint8_t>& pix, int w, int h) {
  Bytes out;
  for (int y = h - 1; y >= 0; --y) {
    const std::uint8_t* row = &pix[std::size_t(y) * w];
    int x = 0;
    while (x < w) {
      int run = 1;
      while (x + run < w && run < 255 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        out.push_back(std::uint8_t(run));
        out.push_back(row[x]);
        x += run;
        continue;
      }
      int lit = 1;
      while (x + lit < w && lit < 255 && (x + lit + 1 >= w || row[x + lit] != row[x + lit + 1])) ++lit;
      if (lit < 3) {
        for (int i = 0; i < lit; ++i) {
          out.push_back(1);
          out.push_back(row[x + i]);
        }
      } else {
        out.push_back(0);
        out.push_back(std::uint8_t(lit));
        out.insert(out.end(), row + x, row + x + lit);
        if (lit & 1) out.push_back(0);
      }
      x += lit;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

Bytes make_clip(int w, int h, bool rle) {
  AviPlan plan;
  StreamPlan v;
  std::vector<RGBQUAD> palette;
  for (int i = 0; i < 256; ++i) palette.push_back({std::uint8_t(i * 7), std::uint8_t(i * 3), std::uint8_t(255 - i), 0});
  v.format = rle ? bitmap_format(w, h, 8, BI_RLE8, palette) : bitmap_format(w, h, 24, BI_RGB);
  plan.streams = {v};
  for (int k = 0; k < kFrames; ++k) {
    std::vector<std::uint8_t> pix(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pix[std::size_t(y) * w + x] = figure(x, y, k, w, h);
    Bytes data;
    if (rle) {
      data = rle8_encode(pix, w, h);
    } else {
      std::size_t stride = std::size_t((w * 24 + 31) / 32 * 4);
      data.assign(stride * h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const RGBQUAD& q = palette[pix[std::size_t(y) * w + x]];
          std::uint8_t* p = &data[std::size_t(h - 1 - y) * stride + std::size_t(x) * 3];
          p[0] = q.rgbBlue, p[1] = q.rgbGreen, p[2] = q.rgbRed;
        }
    }
    plan.movi.push_back({0, "dc", data, true});
  }
  return build_avi(plan);
}

void decode(benchmark::State& state, bool rle, bool from_file = false) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Bytes avi = make_clip(w, h, rle);
  PAVIFILE f = nullptr;
  std::string path;
  if (from_file) {
    char name[] = "/tmp/avi_decode_bench_XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0 || ::write(fd, avi.data(), avi.size()) != ssize_t(avi.size())) {
      state.SkipWithError("cannot write the clip");
      return;
    }
    ::close(fd);
    path = name;
    AVIFileOpen(&f, path.c_str(), OF_READ, nullptr);
  } else {
    AVIFileOpenMemory(&f, avi.data(), avi.size());
  }
  PAVISTREAM s = nullptr;
  AVIFileGetStream(f, &s, streamtypeVIDEO, 0);
  PGETFRAME g = AVIStreamGetFrameOpen(s, nullptr);
  if (!g) {
    state.SkipWithError("no frame source");
    return;
  }
  std::size_t out_bytes = 0;
  LONG k = 0;
  for (auto _ : state) {
    auto* bi = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(g, k));
    benchmark::DoNotOptimize(bi);
    out_bytes = bi->biSizeImage + 4 * bi->biClrUsed;
    k = (k + 1) % kFrames;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out_bytes));
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  AVIStreamGetFrameClose(g);
  AVIStreamRelease(s);
  AVIFileRelease(f);
  if (!path.empty()) ::unlink(path.c_str());
}

// The limit: the output DIB's bytes copied once.
void copy_output(benchmark::State& state, bool rle) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::size_t n = rle ? std::size_t((w * 8 + 31) / 32 * 4) * h + 1024 : std::size_t((w * 24 + 31) / 32 * 4) * h;
  std::vector<std::uint8_t> a(n, 1), b(n);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeRaw24(benchmark::State& s) { decode(s, false); }
void BM_DecodeRle8(benchmark::State& s) { decode(s, true); }
void BM_DecodeRaw24FromFile(benchmark::State& s) { decode(s, false, true); }
void BM_DecodeRle8FromFile(benchmark::State& s) { decode(s, true, true); }
void BM_CopyRaw24Output(benchmark::State& s) { copy_output(s, false); }
void BM_CopyRle8Output(benchmark::State& s) { copy_output(s, true); }

#define SIZES ->Args({160, 120})->Args({320, 240})->Args({640, 480})
BENCHMARK(BM_DecodeRaw24) SIZES;
BENCHMARK(BM_CopyRaw24Output) SIZES;
BENCHMARK(BM_DecodeRle8) SIZES;
BENCHMARK(BM_CopyRle8Output) SIZES;
BENCHMARK(BM_DecodeRaw24FromFile)->Args({640, 480});
BENCHMARK(BM_DecodeRle8FromFile)->Args({640, 480});

}  // namespace

BENCHMARK_MAIN();
