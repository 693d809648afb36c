// One transparent dancer frame composed and shown by the player (DrawFrame: background
// copy, frame scaled into a bitmap, key-colour mask, masked copy, copy to the window),
// at 160 x 120 and 320 x 240, against copying the same number of pixel bytes once with
// memcpy -- the floor no composition can beat.
//
// Needs a display for the framework's windows: run under Xvfb, e.g.
//   xvfb-run -a build/bench/aviplay_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tiny_avi.h"
#include "aviplay/aviplay.h"
#include "framework/application.h"
#include "framework/forms.h"

namespace {

using namespace quba;

class TBenchPlayer : public TDCAVIPlay {
 public:
  using TDCAVIPlay::TDCAVIPlay;
  using TDCAVIPlay::DrawFrame;
  using TDCAVIPlay::FCurrentFrame;
};

// A clip of four frames: a figure (a filled block with a stripe pattern) on a green
// backdrop covering about half of the frame, as a dancer does.
std::string WriteClip(int w, int h) {
  test::TinyClip clip;
  clip.width = w;
  clip.height = h;
  for (int i = 0; i < 4; ++i) {
    test::TinyFrame f(w, h, 0x00FF00);
    for (int y = h / 8; y < h - h / 8; ++y)
      for (int x = w / 4 + i; x < w - w / 4; ++x) f.at(x, y) = ((x + y) & 4) ? 0x804020 : 0x2040C0;
    clip.frames.push_back(f);
  }
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("aviplay_bench_" + std::to_string(w) + ".avi")).string();
  test::write_tiny_avi(path, clip);
  return path;
}

void BM_DrawFrameTransparent(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const std::string path = WriteClip(w, h);
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 640, 480);
  auto* player = new TBenchPlayer(&form);
  player->SetParent(&form);
  player->SetLeft(100);
  player->SetFileName(path);
  form.Show();
  Application->ProcessMessages();
  player->Play(0, 3, 0);  // playing: the background is captured once, as in the saver
  int frame = 0;
  for (auto _ : state) {
    player->FCurrentFrame = frame++ & 3;
    player->DrawFrame();
  }
  player->Stop();
  state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DrawFrameTransparent)->Args({160, 120})->Args({320, 240})->Unit(benchmark::kMicrosecond);

void BM_CopyFrameBytesOnce(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 4;
  std::vector<char> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_CopyFrameBytesOnce)->Args({160, 120})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!Application) Application = new TApplication(nullptr);
  Application->Initialize();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
