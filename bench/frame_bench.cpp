// One transparent dancer frame, decoded, composed over the player's background and copied
// to the window's surface and on to the display, against one memcpy of its 32-bit pixels
// between page-aligned buffers, measured in the same run (a batch of copies after every
// measured batch; the median of them all).
//
// Rows: the real dancer clip (resources/Quba.avi, 128 x 160, BI_RLE8), then generated RLE8
// clips from 160 x 120 to 1280 x 960 to show how the cost grows with the pixel count, and
// the 640 x 480 and 1280 x 960 clips as 24-bit frames (ffmpeg's rawvideo bgr24, and MPEG-4,
// a lossy codec whose frames are keyed by nearness): "ns/px srf" of a 24-bit row against
// the RLE8 row of its size is the 24-bit path's cost per pixel against the 8-bit one's.
//  - "surface": DrawFrame of the next frame with the window hidden, so nothing leaves the
//    process: the frame fetched, composed over the background and written to the window's
//    surface. The frame source keeps the frames it decoded, so after the clip's first pass
//    this fetches a kept frame; frames of fewer than 65,536 pixels from a lossless codec
//    (the dancer, the 160 x 120 clip) are not kept, and this decodes them again;
//  - "decode": what fetching a frame costs on the clip's first pass (a frame source of its
//    own, each frame decoded once, the median), so "surface" + "decode" is a frame of the
//    first pass;
//  - "window": the same DrawFrame on a shown window, presenting included: the copy into the
//    shared-memory segment, the put request and the flush that wakes the X server. The
//    frames are drawn one at a time, each after the server has finished the put before (a
//    round trip, not timed), as the saver's frames come a clock tick apart; the server's
//    own copy happens on another core and is not waited for;
//  - "again": the frame shown last drawn once more, paced the same way (nothing to fetch).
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
#include "aviplay/avifile/avifile.h"
#include "aviplay/aviplay.h"
#include "bench_timing.h"
#include "framework/application.h"
#include "framework/display_driver.h"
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

// A clip of eight RLE8 frames: a striped figure over a plain backdrop (index 0); the
// figure covers about two thirds of the frame (64 %).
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
  double window_ns, again_ns, surface_ns, decode_ns, memcpy_ns;
};

// The median time to fetch a frame on a clip's first pass: every frame of a new frame
// source asked for once, in order.
double FirstPassDecodeNs(const std::string& path) {
  PAVIFILE file = nullptr;
  if (AVIFileOpen(&file, path.c_str(), OF_READ, nullptr) != AVIERR_OK) return 0;
  PAVISTREAM s = nullptr;
  AVIFileGetStream(file, &s, streamtypeVIDEO, 0);
  std::vector<double> t;
  for (int pass = 0; pass < 5; ++pass) {
    PGETFRAME g = AVIStreamGetFrameOpen(s, nullptr);
    if (!g) break;
    const LONG end = AVIStreamStart(s) + AVIStreamLength(s);
    for (LONG i = AVIStreamStart(s); i < end; ++i) {
      const double start = bench::NowNs();
      const void* dib = AVIStreamGetFrame(g, i);
      asm volatile("" : : "r"(dib) : "memory");
      t.push_back(bench::NowNs() - start);
    }
    AVIStreamGetFrameClose(g);
  }
  AVIStreamRelease(s);
  AVIFileRelease(file);
  if (t.empty()) return 0;
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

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
  // One draw at a time, timed alone, each after the display has carried out the put before.
  auto paced = [&](const std::function<void()>& fn) {
    std::vector<double> t;
    for (int b = 0; b < 15; ++b) {
      for (int i = 0; i < std::min(per, 200); ++i) {
        detail::Driver().Sync();
        Application->ProcessMessages();
        const double start = bench::NowNs();
        fn();
        t.push_back(bench::NowNs() - start);
      }
      settle();
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  };
  for (int i = 0; i < 2 * frames; ++i) draw();
  settle();
  copies.clear();
  Row r{name, w, h, 0, 0, 0, 0, 0};
  r.window_ns = paced(draw);
  // The frame shown last once more: the frame source fetches nothing.
  auto again = [&] {
    player->FCurrentFrame = 1;
    player->DrawFrame();
  };
  r.again_ns = paced(again);
  form.Hide();
  Application->ProcessMessages();
  r.surface_ns = MedianNs(draw, per, 15, settle);
  r.decode_ns = FirstPassDecodeNs(player->FileName());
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
    if (w >= 640) {
      for (auto [name, args] : {std::pair{"bgr24", "-c:v rawvideo -pix_fmt bgr24"},
                                {"mpeg4", "-c:v mpeg4 -q:v 4"}}) {
        const std::string out = path + "." + name + ".avi";
        const std::string cmd =
            "ffmpeg -v error -y -i '" + path + "' " + args + " '" + out + "' </dev/null";
        if (std::system(cmd.c_str()) == 0) rows.push_back(Measure(name, out));
        std::filesystem::remove(out);
      }
    }
    std::filesystem::remove(path);
  }
  std::printf("%-7s %10s %9s %9s %9s %9s %9s %8s %8s %8s %8s %9s %9s\n", "clip", "size",
              "surface", "decode", "window", "again", "memcpy", "surf/m", "first/m", "window/m",
              "again/m", "ns/px srf", "ns/px win");
  std::printf("%-7s %10s %9s %9s %9s %9s %9s\n", "", "", "us", "us", "us", "us", "us");
  for (const Row& r : rows) {
    const double px = double(r.w) * r.h, m = r.memcpy_ns;
    std::printf("%-7s %4dx%-5d %9.2f %9.2f %9.2f %9.2f %9.2f %7.1fx %7.1fx %7.1fx %7.1fx %9.2f %9.2f\n",
                r.name.c_str(), r.w, r.h, r.surface_ns / 1e3, r.decode_ns / 1e3, r.window_ns / 1e3,
                r.again_ns / 1e3, m / 1e3, r.surface_ns / m, (r.surface_ns + r.decode_ns) / m,
                r.window_ns / m, r.again_ns / m, r.surface_ns / px, r.window_ns / px);
  }
  return 0;
}
