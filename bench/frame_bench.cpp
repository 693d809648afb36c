// One transparent dancer frame, decoded, composed over the player's background and copied
// to the window's surface and on to the display, against one memcpy of its 32-bit pixels
// between page-aligned buffers, measured in the same run (a batch of copies after every
// measured batch; the median of them all).
//
// Rows: the real dancer clip (resources/Quba.avi, 128 x 160, BI_RLE8), then generated RLE8
// clips from 160 x 120 to 1280 x 960 to show how the cost grows with the pixel count.
// "window" is the whole DrawFrame of the next frame on a shown window, decoding included
// (the display's own copy happens in the X server, on another core, and is not waited
// for); "again" the frame shown last drawn once more (nothing to decode: composition, copy
// to the window's surface and presenting); "surface" the next frame with the window hidden,
// so nothing leaves the process.
//
// Starts its own Xvfb. `--cpu N` pins the benchmark (not the server) to core N once the
// server runs, for steadier figures; `--dancer` measures the real clip only:
//   build/bench/frame_bench --cpu 3
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "assetgen/avi_writer.h"
#include "assetgen/rle8.h"
#include "aviplay/aviplay.h"
#include "bench_timing.h"
#include "framework/application.h"
#include "framework/forms.h"
#include "support/xvfb.h"
#include "system/gfx/gdi.h"

namespace {

using namespace quba;
using bench::MedianNs;

class TBenchPlayer : public TDCAVIPlay {
 public:
  using TDCAVIPlay::TDCAVIPlay;
  using TDCAVIPlay::DrawFrame;
  using TDCAVIPlay::FBackBitmap;
  using TDCAVIPlay::FCurrentFrame;
};

// A clip of eight RLE8 frames: a striped figure over a plain backdrop (index 0), about
// half of the frame, as the dancer has.
std::string WriteClip(int w, int h) {
  assets::AviVideo v;
  v.width = w;
  v.height = h;
  v.name = "bench";
  for (int i = 0; i < 256; ++i) v.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  v.palette[0] = {0, 160, 96};
  for (int f = 0; f < 8; ++f) {
    assets::IndexImage img(w, h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int dx = x - w / 2 - f * w / 64, dy = y - h / 2;
        if (4 * dx * dx * h * h + 4 * dy * dy * w * w / 4 < w * w * h * h / 2)
          img.at(x, y) = uint8_t(1 + ((x / 3 + y / 2 + f) % 40));
      }
    v.frames.push_back(assets::EncodeRle8(img));
  }
  const auto bytes = assets::WriteAvi(v, nullptr);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("frame_bench_" + std::to_string(w) + ".avi")).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

struct Row {
  std::string name;
  int w, h;
  double window_ns, again_ns, surface_ns, memcpy_ns;
};

Row Measure(const std::string& name, const std::string& path) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 1400, 1100);
  auto* player = new TBenchPlayer(&form);
  player->SetParent(&form);
  player->SetLeft(40);
  player->SetTop(30);
  player->SetFileName(path);
  form.Show();
  Application->ProcessMessages();
  const int w = player->Width(), h = player->Height();
  const int frames = std::max(1, player->FrameCount());
  // Playing, as in the saver: the background is captured once, not for every paint.
  player->Play(0, WORD(frames - 1), 0);
  int frame = 0;
  auto draw = [&] {
    player->FCurrentFrame = frame;
    frame = (frame + 1) % frames;
    player->DrawFrame();
  };
  const int per = std::max(20, 2000000 / (w * h));
  // The anchor runs between the batches of every column, so that it meets the same load on
  // the machine as the code it is compared with: one batch of copies after each batch.
  const std::size_t bytes = std::size_t(w) * h * 4;
  bench::AlignedBytes from = bench::PageAligned(bytes, 1), to = bench::PageAligned(bytes, 2);
  std::vector<double> copies;
  auto settle = [&] {
    Application->ProcessMessages();
    const double start = bench::NowNs();
    for (int i = 0; i < per; ++i) {
      std::memcpy(to.get(), from.get(), bytes);
      asm volatile("" : : "r"(to.get()) : "memory");
    }
    copies.push_back((bench::NowNs() - start) / per);
  };
  for (int i = 0; i < 50; ++i) draw();
  settle();
  copies.clear();
  Row r{name, w, h, 0, 0, 0, 0};
  r.window_ns = MedianNs(draw, per, 15, settle);
  // The frame shown last once more: the frame source decodes nothing.
  auto again = [&] {
    player->FCurrentFrame = 1;
    player->DrawFrame();
  };
  r.again_ns = MedianNs(again, per, 15, settle);
  form.Hide();
  Application->ProcessMessages();
  r.surface_ns = MedianNs(draw, per, 15, settle);
  std::sort(copies.begin(), copies.end());
  r.memcpy_ns = copies[copies.size() / 2];
  if (gfx::Surface* bg = bitmap_surface(player->FBackBitmap))
    std::printf("  (%s: window surface - background = %u mod 4096)\n", name.c_str(),
                bench::PageDistance(player->BackingSurface().pixels.data(), bg->pixels.data()));
  player->Stop();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (!test::StartXvfb("1600x1200x24")) {
    std::fprintf(stderr, "frame_bench: no Xvfb\n");
    return 1;
  }
  bool dancerOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cpu" && i + 1 < argc) bench::PinToCpu(std::atoi(argv[++i]));
    if (a == "--dancer") dancerOnly = true;
  }
  if (!Application) Application = new TApplication(nullptr);
  Application->Initialize();
  std::vector<Row> rows;
  rows.push_back(Measure("dancer", QUBA_SOURCE_DIR "/resources/Quba.avi"));
  for (auto [w, h] : {std::pair{160, 120}, {320, 240}, {640, 480}, {1280, 960}}) {
    if (dancerOnly) break;
    const std::string path = WriteClip(w, h);
    rows.push_back(Measure("rle8", path));
    std::filesystem::remove(path);
  }
  std::printf("%-7s %10s %9s %9s %9s %9s %8s %8s %8s %9s %9s\n", "clip", "size", "window", "again",
              "surface", "memcpy", "window/m", "again/m", "surf/m", "ns/px win", "ns/px srf");
  std::printf("%-7s %10s %9s %9s %9s %9s\n", "", "", "us", "us", "us", "us");
  for (const Row& r : rows) {
    const double px = double(r.w) * r.h;
    std::printf("%-7s %4dx%-5d %9.2f %9.2f %9.2f %9.2f %7.1fx %7.1fx %7.1fx %9.2f %9.2f\n",
                r.name.c_str(), r.w, r.h, r.window_ns / 1e3, r.again_ns / 1e3, r.surface_ns / 1e3,
                r.memcpy_ns / 1e3, r.window_ns / r.memcpy_ns, r.again_ns / r.memcpy_ns,
                r.surface_ns / r.memcpy_ns, r.window_ns / px, r.surface_ns / px);
  }
  return 0;
}
