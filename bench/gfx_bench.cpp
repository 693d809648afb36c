// The graphics layer on the frame renderer's paths:
//  * TransparentBlit: the player's colour-key transparent draw of one frame (DrawTransparent):
//    a monochrome mask DC and bitmap made, the key colour turned into the mask, the masked
//    transparent blit over the background, everything freed again;
//  * FramePipeline: the whole transparent paint of a frame on memory DCs: the 8-bit frame
//    DIB drawn (HALFTONE mode, unscaled), the background copied, the transparent draw, the
//    result copied to the window's surface;
//  * Memcpy: copying the frame's 32-bit pixels once, the limit these are measured against;
//  * KeyedRows/<version>: every frame of the dancer clip composed over a
//    background by each version of the keyed row the CPU runs, per frame, with the ratio to
//    one page-aligned memcpy of the frame's 32-bit pixels measured in the same run;
//  * StretchDIBitsHalftone: an 8-bit 160 x 120 frame scaled with the area-averaging scaler;
//  * StretchPicture: the saver's picture (960 x 720, 32-bit) stretched in HALFTONE mode to a
//    screen-sized memory bitmap, with the time per destination pixel and the ratio to one
//    page-aligned memcpy of the destination's bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "aviplay/avifile/avifile.h"
#include "aviplay/aviplay.h"
#include "bench_timing.h"
#include "system/gfx/gdi.h"
#include "system/gfx/gdi_internal.h"

namespace {

using namespace quba;

const COLORREF kKey = RGB(0, 96, 160);

// An 8-bit top-down frame: a figure of a few colours on the key backdrop.
struct Frame {
  std::vector<BYTE> data;
  int w, h;
  Frame(int w_, int h_) : w(w_), h(h_) {
    const std::size_t stride = (std::size_t(w) + 3) & ~std::size_t(3);
    data.assign(sizeof(BITMAPINFOHEADER) + 256 * 4 + stride * std::size_t(h), 0);
    BITMAPINFOHEADER hd{};
    hd.biSize = sizeof hd;
    hd.biWidth = w;
    hd.biHeight = -h;
    hd.biPlanes = 1;
    hd.biBitCount = 8;
    hd.biClrUsed = 256;
    std::memcpy(data.data(), &hd, sizeof hd);
    BYTE* pal = data.data() + sizeof hd;
    for (int i = 0; i < 256; ++i) {
      pal[4 * i] = BYTE(i * 7);
      pal[4 * i + 1] = BYTE(i * 3);
      pal[4 * i + 2] = BYTE(255 - i);
    }
    pal[0] = GetBValue(kKey);
    pal[1] = GetGValue(kKey);
    pal[2] = GetRValue(kKey);
    BYTE* px = bits();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int dx = x - w / 2, dy = y - h / 2;
        const bool figure = dx * dx * 4 + dy * dy < (w * w) / 4 && (x / 3 + y / 5) % 7 != 0;
        px[std::size_t(y) * stride + std::size_t(x)] = figure ? BYTE(1 + (x + y) % 200) : 0;
      }
  }
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(data.data()); }
  BYTE* bits() { return data.data() + sizeof(BITMAPINFOHEADER) + 256 * 4; }
};

struct Mem {
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  Mem(int w, int h) : dc(CreateCompatibleDC(nullptr)), bmp(CreateCompatibleBitmap(nullptr, w, h)) {
    old = SelectObject(dc, bmp);
  }
  ~Mem() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

// The player's own transparent draw (mask from the key colour, masked transparent blit).
void draw_transparent(HDC src, HDC dst, int w, int h, COLORREF key) {
  DrawTransparent(src, dst, TRect{0, 0, w, h}, TPoint{0, 0}, key);
}

void BM_TransparentBlit(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Frame f(w, h);
  Mem frame(w, h), back(w, h);
  StretchDIBits(frame.dc, 0, 0, w, h, 0, 0, w, h, f.bits(), f.info(), DIB_RGB_COLORS, SRCCOPY);
  const COLORREF key = GetPixel(frame.dc, 0, h - 1);
  for (auto _ : state) {
    draw_transparent(frame.dc, back.dc, w, h, key);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 4);
}
BENCHMARK(BM_TransparentBlit)->Args({160, 120})->Args({320, 240});

void BM_FramePipeline(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Frame f(w, h);
  Mem background(w, h);
  gfx::Surface window(w + 40, h + 40);
  HDC window_dc = create_surface_dc(&window, [](const RECT&) {});
  for (auto _ : state) {
    HDC m1 = CreateCompatibleDC(window_dc), m2 = CreateCompatibleDC(window_dc);
    SetStretchBltMode(m1, HALFTONE);
    HBITMAP b1 = CreateCompatibleBitmap(window_dc, w, h);
    HGDIOBJ o1 = SelectObject(m1, b1);
    StretchDIBits(m1, 0, 0, w, h, 0, 0, w, h, f.bits(), f.info(), DIB_RGB_COLORS, SRCCOPY);
    HBITMAP b2 = CreateCompatibleBitmap(window_dc, w, h);
    HGDIOBJ o2 = SelectObject(m2, b2);
    BitBlt(m2, 0, 0, w, h, background.dc, 0, 0, SRCCOPY);
    draw_transparent(m1, m2, w, h, GetPixel(m1, 0, h - 1));
    BitBlt(window_dc, 20, 20, w, h, m2, 0, 0, SRCCOPY);
    SelectObject(m2, o2);
    SelectObject(m1, o1);
    DeleteObject(b2);
    DeleteObject(b1);
    DeleteDC(m1);
    DeleteDC(m2);
    benchmark::ClobberMemory();
  }
  DeleteDC(window_dc);
  state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 4);
}
BENCHMARK(BM_FramePipeline)->Args({160, 120})->Args({320, 240});

void BM_Memcpy(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 4;
  std::vector<char> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_Memcpy)->Args({160, 120})->Args({320, 240});

// The dancer's frames as top-down index rows, and its colour table.
struct Clip {
  int w = 0, h = 0;
  std::vector<std::vector<BYTE>> frames;
  gfx::Pixel palette[256] = {};
};
const Clip& DancerClip() {
  static Clip c = [] {
    Clip c;
    AVIFileInit();
    PAVIFILE file = nullptr;
    if (AVIFileOpen(&file, QUBA_SOURCE_DIR "/resources/Quba.avi", OF_READ, nullptr) != AVIERR_OK)
      return c;
    PAVISTREAM s = nullptr;
    AVIFileGetStream(file, &s, streamtypeVIDEO, 0);
    PGETFRAME g = AVIStreamGetFrameOpen(s, nullptr);
    const LONG end = AVIStreamStart(s) + AVIStreamLength(s);
    for (LONG i = AVIStreamStart(s); g && i < end; ++i) {
      const auto* bi = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(g, i));
      if (!bi) continue;
      c.w = bi->biWidth;
      c.h = bi->biHeight;
      const BYTE* table = reinterpret_cast<const BYTE*>(bi) + bi->biSize;
      for (int k = 0; k < 256; ++k)
        c.palette[k] = gfx::make_pixel(table[4 * k + 2], table[4 * k + 1], table[4 * k]);
      const BYTE* bits = table + 4 * bi->biClrUsed;
      const std::size_t stride = (std::size_t(c.w) + 3) & ~std::size_t(3);
      std::vector<BYTE> rows(std::size_t(c.w) * std::size_t(c.h));
      for (int y = 0; y < c.h; ++y)
        std::memcpy(rows.data() + std::size_t(y) * c.w, bits + (c.h - 1 - y) * stride, std::size_t(c.w));
      c.frames.push_back(std::move(rows));
    }
    if (g) AVIStreamGetFrameClose(g);
    AVIStreamRelease(s);
    AVIFileRelease(file);
    return c;
  }();
  return c;
}

void BM_KeyedRows(benchmark::State& state) {
  const auto variants = gfx::detail::keyed_rows8_variants();
  const std::size_t v = std::size_t(state.range(0));
  const Clip& clip = DancerClip();
  if (v >= variants.size() || clip.frames.empty()) {
    state.SkipWithError("version not run by this CPU, or no clip");
    return;
  }
  state.SetLabel(variants[v].name);
  const int w = clip.w, h = clip.h;
  const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
  bench::AlignedBytes out = bench::PageAligned(bytes, 1), back = bench::PageAligned(bytes, 2);
  bench::AlignedBytes from = bench::PageAligned(bytes, 3), to = bench::PageAligned(bytes, 4);
  auto* o = reinterpret_cast<gfx::Pixel*>(out.get());
  auto* b = reinterpret_cast<gfx::Pixel*>(back.get());
  for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) b[i] = gfx::Pixel(i * 2654435761u) & 0xFFFFFF;
  const gfx::Pixel key = clip.palette[clip.frames[0][std::size_t(h - 1) * w]];
  const auto& t = gfx::detail::keyed_table(clip.palette, key);
  const int blank = clip.frames[0][std::size_t(h - 1) * w];
  std::size_t f = 0;
  double memcpy_ns = 0;
  int copies = 0;
  for (auto _ : state) {
    const BYTE* idx = clip.frames[f].data();
    f = (f + 1) % clip.frames.size();
    variants[v].rows(gfx::detail::KeyedBand{o, w, b, w, idx, w, w, h}, t, blank);
    benchmark::ClobberMemory();
    if ((state.iterations() & 15) == 0) {
      state.PauseTiming();
      const double t0 = bench::NowNs();
      std::memcpy(to.get(), from.get(), bytes);
      benchmark::ClobberMemory();
      memcpy_ns += bench::NowNs() - t0;
      ++copies;
      state.ResumeTiming();
    }
  }
  if (copies) {
    state.counters["memcpy_ns"] = memcpy_ns / copies;
    state.counters["ratio_to_memcpy"] = benchmark::Counter(
        memcpy_ns / copies * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
}
BENCHMARK(BM_KeyedRows)->DenseRange(0, 2);

// The same frames as 24-bit B, G, R rows, keyed by each version of the 24-bit row, by
// equality (range 1 = 0) and by nearness (1), per frame: beside BM_KeyedRows, the 24-bit
// path's cost against the 8-bit one's.
void BM_KeyedRows24(benchmark::State& state) {
  const auto variants = gfx::detail::keyed_rows24_variants();
  const std::size_t v = std::size_t(state.range(0));
  const bool near = state.range(1) != 0;
  const Clip& clip = DancerClip();
  if (v >= variants.size() || clip.frames.empty()) {
    state.SkipWithError("version not run by this CPU, or no clip");
    return;
  }
  state.SetLabel(std::string(variants[v].name) + (near ? " near" : " exact"));
  const int w = clip.w, h = clip.h;
  const std::size_t n = std::size_t(w) * std::size_t(h);
  std::vector<std::vector<BYTE>> frames;
  for (const auto& f : clip.frames) {
    std::vector<BYTE> rgb(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
      const gfx::Pixel c = clip.palette[f[i]];
      rgb[3 * i] = BYTE(c), rgb[3 * i + 1] = BYTE(c >> 8), rgb[3 * i + 2] = BYTE(c >> 16);
    }
    frames.push_back(std::move(rgb));
  }
  bench::AlignedBytes out = bench::PageAligned(n * 4, 1), back = bench::PageAligned(n * 4, 2);
  auto* o = reinterpret_cast<gfx::Pixel*>(out.get());
  auto* b = reinterpret_cast<gfx::Pixel*>(back.get());
  for (std::size_t i = 0; i < n; ++i) b[i] = gfx::Pixel(i * 2654435761u) & 0xFFFFFF;
  const gfx::Pixel key = clip.palette[clip.frames[0][std::size_t(h - 1) * w]];
  std::size_t f = 0;
  for (auto _ : state) {
    const BYTE* src = frames[f].data();
    f = (f + 1) % frames.size();
    variants[v].rows(gfx::detail::Keyed24Band{o, w, b, w, src, 3 * w, w, h}, key, near);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KeyedRows24)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_StretchDIBitsHalftone(benchmark::State& state) {
  Frame f(160, 120);
  const int dw = int(state.range(0)), dh = int(state.range(1));
  Mem dst(dw, dh);
  SetStretchBltMode(dst.dc, HALFTONE);
  for (auto _ : state) {
    StretchDIBits(dst.dc, 0, 0, dw, dh, 0, 0, 160, 120, f.bits(), f.info(), DIB_RGB_COLORS, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}
BENCHMARK(BM_StretchDIBitsHalftone)->Args({160, 120})->Args({89, 57})->Args({320, 240})->Args({640, 480});

void BM_StretchPicture(benchmark::State& state) {
  const int dw = int(state.range(0)), dh = int(state.range(1));
  gfx::Surface picture(960, 720);
  std::mt19937 rng(11);
  for (gfx::Pixel& p : picture.pixels) p = rng() & 0x00FFFFFF;
  HDC src = create_surface_dc(&picture, [](const RECT&) {});
  Mem dst(dw, dh);
  SetStretchBltMode(dst.dc, HALFTONE);
  for (auto _ : state) {
    StretchBlt(dst.dc, 0, 0, dw, dh, src, 0, 0, 960, 720, SRCCOPY);
    benchmark::ClobberMemory();
  }
  DeleteDC(src);
  const double pixels = double(dw) * dh;
  const double memcpy_ns = bench::MemcpyNs(std::size_t(pixels) * 4, 20);
  state.counters["ns_per_pixel"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
  state.counters["memcpy_ns_per_pixel"] = memcpy_ns / pixels;
  state.counters["ratio_to_memcpy"] = benchmark::Counter(
      memcpy_ns * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * int64_t(pixels));
}
BENCHMARK(BM_StretchPicture)->Args({1280, 1024})->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
