// Decoding one AVI frame into a packed DIB, against the floor of copying the same output
// bytes once. Clips of 8 frames are built in memory (so the file system is not measured):
// raw 24-bit frames, and RLE8 frames of a figure on a plain backdrop, the shape of the
// saver's own clip. Every iteration asks for the next frame, so each one is decoded. The
// "FromFile" cases read the same clips through a file (from the page cache).
//
// "VsFfmpeg" cases decode whole clips of 640 x 480 (our raw and RLE8 decoders, and the
// libavcodec path for the codecs ffmpeg encodes) to 24-bit frames, and run `ffmpeg -threads 1`
// decoding the same file to raw bgr24 frames in the same run; the counter ratio_to_ffmpeg
// is our frames per second over ffmpeg's (from ffmpeg's own -benchmark real time, so its
// start-up is not counted). "Hostile" cases show what a hostile file costs as it grows:
// opening a super index of N slots over one region of overlapping standard indexes, and
// playing a run of N dropped frames straight through; the fitted complexity is printed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aviplay/avifile/avifile.h"
#include "hostile_avi.h"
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

// --- against ffmpeg ----------------------------------------------------------------------

constexpr int kClipFrames = 120;

// A 640 x 480 clip of kClipFrames frames in a file: the eight pictures of make_clip over
// and over for raw and RLE8, ffmpeg's encoder for the others. Empty when it cannot be made.
std::string make_file(const std::string& codec) {
  char name[] = "/tmp/avi_codec_bench_XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) return "";
  ::close(fd);
  std::string path = name;
  if (codec == "raw24" || codec == "rle8") {
    Bytes eight = make_clip(640, 480, codec == "rle8");
    PAVIFILE f = nullptr;
    AVIFileOpenMemory(&f, eight.data(), eight.size());
    PAVISTREAM s = nullptr;
    AVIFileGetStream(f, &s, streamtypeVIDEO, 0);
    AviPlan plan;
    StreamPlan v;
    LONG fsize = 0;
    AVIStreamReadFormat(s, 0, nullptr, &fsize);
    v.format.resize(std::size_t(fsize));
    AVIStreamReadFormat(s, 0, v.format.data(), &fsize);
    v.rate = 25;
    plan.streams = {v};
    for (int k = 0; k < kClipFrames; ++k) {
      Bytes data(1 << 20);
      LONG bytes = 0;
      AVIStreamRead(s, k % kFrames, 1, data.data(), LONG(data.size()), &bytes, nullptr);
      data.resize(std::size_t(bytes));
      plan.movi.push_back({0, "dc", data, true});
    }
    AVIStreamRelease(s);
    AVIFileRelease(f);
    Bytes avi = build_avi(plan);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return "";
    std::fwrite(avi.data(), 1, avi.size(), out);
    std::fclose(out);
    return path;
  }
  std::string args = codec == "msvideo1" ? "-c:v msvideo1 -pix_fmt rgb555le"
                     : codec == "cinepak" ? "-c:v cinepak -pix_fmt rgb24"
                     : codec == "mjpeg"   ? "-c:v mjpeg -pix_fmt yuvj420p -q:v 4"
                     : codec == "mpeg4"   ? "-c:v mpeg4 -bf 0 -g 25 -q:v 4"
                                          : "-c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p";
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v " +
                    std::to_string(kClipFrames) + " " + args + " -f avi " + path + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::remove(path.c_str());
    return "";
  }
  return path;
}

// ffmpeg's best frames per second of three runs decoding the file to raw bgr24 on one
// thread, from its own -benchmark real time; 0 when it cannot be run.
double ffmpeg_fps(const std::string& path) {
  std::string cmd = "ffmpeg -hide_banner -benchmark -threads 1 -i " + path +
                    " -f rawvideo -pix_fmt bgr24 -y /dev/null 2>&1";
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[512];
    double rtime = 0;
    while (std::fgets(line, sizeof line, p)) {
      if (const char* at = std::strstr(line, "rtime=")) rtime = std::atof(at + 6);
    }
    ::pclose(p);
    if (rtime > 0) best = std::max(best, kClipFrames / rtime);
  }
  return best;
}

void versus_ffmpeg(benchmark::State& state, const std::string& codec) {
  std::string path = make_file(codec);
  if (path.empty()) {
    state.SkipWithError("cannot make the clip");
    return;
  }
  const double theirs = ffmpeg_fps(path);
  PAVIFILE f = nullptr;
  AVIFileOpen(&f, path.c_str(), OF_READ, nullptr);
  PAVISTREAM s = nullptr;
  AVIFileGetStream(f, &s, streamtypeVIDEO, 0);
  BITMAPINFOHEADER want{};
  want.biSize = sizeof want;
  want.biBitCount = 24;
  PGETFRAME g = AVIStreamGetFrameOpen(s, &want);
  if (!g) {
    state.SkipWithError("no frame source");
    AVIStreamRelease(s);
    AVIFileRelease(f);
    std::remove(path.c_str());
    return;
  }
  // Whole passes in order, as a player asks.
  std::int64_t frames = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (LONG k = 0; k < kClipFrames; ++k) benchmark::DoNotOptimize(AVIStreamGetFrame(g, k));
    frames += kClipFrames;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double ours = double(frames) / std::max(seconds, 1e-9);
  state.counters["frames/s"] = ours;
  state.counters["ffmpeg_frames/s"] = theirs;
  state.counters["ratio_to_ffmpeg"] = theirs > 0 ? ours / theirs : 0;
  AVIStreamGetFrameClose(g);
  AVIStreamRelease(s);
  AVIFileRelease(f);
  std::remove(path.c_str());
}

void BM_VsFfmpeg_Raw24(benchmark::State& s) { versus_ffmpeg(s, "raw24"); }
void BM_VsFfmpeg_Rle8(benchmark::State& s) { versus_ffmpeg(s, "rle8"); }
void BM_VsFfmpeg_MsVideo1(benchmark::State& s) { versus_ffmpeg(s, "msvideo1"); }
void BM_VsFfmpeg_Cinepak(benchmark::State& s) { versus_ffmpeg(s, "cinepak"); }
void BM_VsFfmpeg_Mjpeg(benchmark::State& s) { versus_ffmpeg(s, "mjpeg"); }
void BM_VsFfmpeg_Mpeg4(benchmark::State& s) { versus_ffmpeg(s, "mpeg4"); }
void BM_VsFfmpeg_H264(benchmark::State& s) { versus_ffmpeg(s, "libx264"); }

// --- hostile files ---------------------------------------------------------------------

void BM_HostileSuperIndexOpen(benchmark::State& state) {
  const Bytes avi = hostile_super_index(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    PAVIFILE f = nullptr;
    AVIFileOpenMemory(&f, avi.data(), avi.size());
    AVIFileRelease(f);
  }
  state.SetComplexityN(std::int64_t(avi.size()));
  state.counters["file_bytes"] = double(avi.size());
  state.counters["s/byte"] = benchmark::Counter(double(avi.size()) * double(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HostileDroppedRunPass(benchmark::State& state) {
  const int n = int(state.range(0));
  const Bytes avi = dropped_run(n);
  PAVIFILE f = nullptr;
  AVIFileOpenMemory(&f, avi.data(), avi.size());
  PAVISTREAM s = nullptr;
  AVIFileGetStream(f, &s, streamtypeVIDEO, 0);
  PGETFRAME g = AVIStreamGetFrameOpen(s, nullptr);
  for (auto _ : state) {
    for (LONG k = 0; k < n + 2; ++k) benchmark::DoNotOptimize(AVIStreamGetFrame(g, k));
  }
  state.SetComplexityN(n);
  state.counters["file_bytes"] = double(avi.size());
  state.counters["s/frame"] = benchmark::Counter(double(n + 2) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  AVIStreamGetFrameClose(g);
  AVIStreamRelease(s);
  AVIFileRelease(f);
}

// A clip of 11 frames with N palette changes between them, from a file (too big to be read
// whole, so every change is read from the file): its open (file, stream, frame source and
// first frame), with its index and without one (every chunk found by a scan), and a pass
// forward over its frames from a fresh frame source.
std::string palette_storm_file(int changes, IndexKind index) {
  const Bytes avi = palette_storm(11, changes, index);
  const std::string path = "/tmp/avi_decode_bench_palette_" + std::to_string(::getpid()) + ".avi";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(avi.data(), 1, avi.size(), f);
  std::fclose(f);
  return path;
}

void BM_HostilePaletteChanges(benchmark::State& state, bool forward, IndexKind index) {
  const int n = int(state.range(0));
  const std::string path = palette_storm_file(n, index);
  for (auto _ : state) {
    PAVIFILE f = nullptr;
    AVIFileOpen(&f, path.c_str(), OF_READ, nullptr);
    PAVISTREAM s = nullptr;
    AVIFileGetStream(f, &s, streamtypeVIDEO, 0);
    PGETFRAME g = AVIStreamGetFrameOpen(s, nullptr);
    benchmark::DoNotOptimize(AVIStreamGetFrame(g, 0));
    for (LONG k = 1; forward && k < 11; ++k) benchmark::DoNotOptimize(AVIStreamGetFrame(g, k));
    AVIStreamGetFrameClose(g);
    AVIStreamRelease(s);
    AVIFileRelease(f);
  }
  std::remove(path.c_str());
  state.SetComplexityN(n);
  state.counters["s/change"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_HostilePaletteOpen(benchmark::State& state) {
  BM_HostilePaletteChanges(state, false, IndexKind::Relative);
}
void BM_HostilePaletteOpenNoIndex(benchmark::State& state) {
  BM_HostilePaletteChanges(state, false, IndexKind::None);
}
void BM_HostilePaletteForward(benchmark::State& state) {
  BM_HostilePaletteChanges(state, true, IndexKind::Relative);
}

#define SIZES ->Args({160, 120})->Args({320, 240})->Args({640, 480})
BENCHMARK(BM_DecodeRaw24) SIZES;
BENCHMARK(BM_CopyRaw24Output) SIZES;
BENCHMARK(BM_DecodeRle8) SIZES;
BENCHMARK(BM_CopyRle8Output) SIZES;
BENCHMARK(BM_DecodeRaw24FromFile)->Args({640, 480});
BENCHMARK(BM_DecodeRle8FromFile)->Args({640, 480});
BENCHMARK(BM_VsFfmpeg_Raw24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsFfmpeg_Rle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsFfmpeg_MsVideo1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsFfmpeg_Cinepak)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsFfmpeg_Mjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsFfmpeg_Mpeg4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsFfmpeg_H264)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostilePaletteOpen)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_HostilePaletteOpenNoIndex)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_HostilePaletteForward)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_HostileSuperIndexOpen)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();
BENCHMARK(BM_HostileDroppedRunPass)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
