// The configuration dialog's start against the saver's, on a private Xvfb (1920 x 1080
// unless QUBA_BENCH_SCREEN says otherwise), both from the program's stored forms:
//
// DialogToDrawnAgainstSaverStartup: from creating TfrmConfig (stored form read, devices
//   found, settings read, the default song written, the version label's text built) until
//   the shown dialog has been painted and flushed to the display, against the anchor
//   measured in the same run: the saver's start-up, from creating TScrn until its
//   dancer's first frame is on the screen. ratio = dialog / saver.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "config/savconf.h"
#include "config/settings.h"
#include "framework/application.h"
#include "framework/winuser.h"
#include "globals/globals.h"
#include "main/form_resources.h"
#include "saver/ssave.h"
#include "support/xvfb.h"

namespace {

using namespace quba;
namespace fs = std::filesystem;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool Setup() {
  static bool ok = [] {
    const char* screen = std::getenv("QUBA_BENCH_SCREEN");
    if (!test::StartXvfb(screen && *screen ? screen : "1920x1080x24")) return false;
    if (!Application->Initialize()) return false;
    InstallFormResourceLoader();
    char tmpl[] = "/tmp/quba-dialog-bench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    fs::create_directories(dir + "/win");
    fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir + "/win/Quba.avi");
    ::setenv("QUBA_WINDIR", (dir + "/win").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    Globals::WindowsDir = dir + "/win";
    return true;
  }();
  return ok;
}

void DialogToDrawnAgainstSaverStartup(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no display");
    return;
  }
  double saver = 0, dialog = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
    Application->ProcessMessages();
    auto t1 = std::chrono::steady_clock::now();
    if (!s->mp2 || !s->mp2->Active()) state.SkipWithError("the dancer did not start");
    state.PauseTiming();
    Application->OnIdle = nullptr;
    s.reset();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    ShowCursor(1);
    savConf::SoundFile.clear();  // as a process opening the dialog starts
    state.ResumeTiming();

    auto t2 = std::chrono::steady_clock::now();
    std::unique_ptr<TfrmConfig> f(MakeForm<TfrmConfig>(nullptr));
    Application->ProcessMessages();  // shown, painted, flushed
    auto t3 = std::chrono::steady_clock::now();
    if (!f->Showing()) state.SkipWithError("the dialog is not shown");
    saver += Seconds(t1 - t0);
    dialog += Seconds(t3 - t2);
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["saver_startup_ms"] = saver / n * 1e3;
  state.counters["dialog_drawn_ms"] = dialog / n * 1e3;
  state.counters["ratio"] = dialog / saver;
}
BENCHMARK(DialogToDrawnAgainstSaverStartup)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
