// The saver window's start and its running cost, on a private Xvfb (1920 x 1080 unless
// QUBA_BENCH_SCREEN says otherwise, e.g. 640x480x24):
//
// StartupToFirstDancerFrame: from creating TScrn (picture decoded and stretched, volume
//   set, clip opened, first activation, the dancer placed and its first frame painted on
//   the screen by the placement's Refresh) until the display has drawn it, against the
//   anchor measured in the same run: decoding the built-in picture and stretching it to
//   the screen alone. ratio = start-up / anchor.
// CpuWhileDancing: the process's CPU time per second of wall time while the saver runs
//   with the dancer walking, with the idle handler that keeps the loop from waiting (as
//   the saver runs) and with it removed (the loop waits between the clock's frames);
//   the difference is what the idle spin costs. The music plays as the saver plays it (the
//   built-in song unless the settings say otherwise), into SDL's disk driver paced to
//   real time.
// DialogToDrawnAgainstSaverStartup: from creating the configuration dialog TfrmConfig
//   (stored form read, devices found, settings read, the default song written, the version
//   label's text built) until the shown dialog has been painted and flushed to the
//   display, against the anchor measured in the same run: the saver's start-up, from
//   creating TScrn until its dancer's first frame is on the screen. ratio = dialog / saver.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "config/savconf.h"
#include "config/settings.h"
#include "framework/application.h"
#include "framework/classes.h"
#include "framework/graphics.h"
#include "framework/jpeg.h"
#include "framework/winuser.h"
#include "globals/globals.h"
#include "main/form_resources.h"
#include "saver/ssave.h"
#include "support/xvfb.h"
#include "system/resources/resources.h"

namespace {

using namespace quba;
namespace fs = std::filesystem;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool Setup() {
  static bool ok = [] {
    // Sound through SDL's disk driver into nothing, paced to real time as a sound card is
    // (unpaced, the mixer thread would spin and be counted as the saver's CPU).
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ::unsetenv("SDL_DISKAUDIODELAY");
    const char* screen = std::getenv("QUBA_BENCH_SCREEN");
    if (!test::StartXvfb(screen && *screen ? screen : "1920x1080x24")) return false;
    if (!Application->Initialize()) return false;
    InstallFormResourceLoader();
    char tmpl[] = "/tmp/quba-saver-bench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    fs::create_directories(dir + "/win");
    fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir + "/win/Quba.avi");
    ::setenv("QUBA_WINDIR", (dir + "/win").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);  // device volumes of this run
    Globals::WindowsDir = dir + "/win";
    return true;
  }();
  return ok;
}

// What LoadBackground does, alone: the resource into a stream, decoded, stretched.
void DecodeAndStretchPicture() {
  const HMODULE self = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(self, "TWO", RT_RCDATA);
  HGLOBAL loaded = LoadResource(self, res);
  TMemoryStream stream;
  stream.Write(LockResource(loaded), SizeofResource(self, res));
  stream.Seek(0, soFromBeginning);
  TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  TBitmap picture;
  picture.SetHeight(Screen->Height());
  picture.SetWidth(Screen->Width());
  picture.Canvas().StretchDraw(Rect(0, 0, Screen->Width(), Screen->Height()), &jpeg);
  UnlockResource(loaded);
  benchmark::DoNotOptimize(picture.Canvas().Pixel(0, 0));
}

void StartupToFirstDancerFrame(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no display");
    return;
  }
  double anchor = 0, startup = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    DecodeAndStretchPicture();
    auto t1 = std::chrono::steady_clock::now();
    std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
    Application->ProcessMessages();  // flushes to the display
    auto t2 = std::chrono::steady_clock::now();
    if (!s->mp2 || !s->mp2->Active()) state.SkipWithError("the dancer did not start");
    anchor += Seconds(t1 - t0);
    startup += Seconds(t2 - t1);
    state.PauseTiming();
    Application->OnIdle = nullptr;
    s.reset();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    ShowCursor(1);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["anchor_ms"] = anchor / n * 1e3;
  state.counters["startup_ms"] = startup / n * 1e3;
  state.counters["ratio"] = startup / anchor;
}
BENCHMARK(StartupToFirstDancerFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// Runs the loop for `seconds` of wall time; the CPU share it took.
double RunLoop(double seconds, unsigned long* idleSteps) {
  const unsigned long idle0 = Application->IdleCount();
  const double cpu0 = CpuSeconds();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) Application->HandleMessage();
  if (idleSteps) *idleSteps = Application->IdleCount() - idle0;
  return (CpuSeconds() - cpu0) / seconds;
}

void CpuWhileDancing(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no display");
    return;
  }
  constexpr double kSeconds = 4.0;  // about one pass of the clip
  double spin = 0, wait = 0, steps = 0;
  for (auto _ : state) {
    std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
    s->Show();
    unsigned long idle = 0;
    spin += RunLoop(kSeconds, &idle);
    steps += double(idle) / kSeconds;
    Application->OnIdle = nullptr;  // the loop may wait now; the dancer goes on walking
    wait += RunLoop(kSeconds, nullptr);
    s.reset();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    ShowCursor(1);
  }
  const double n = double(state.iterations());
  state.counters["cpu_with_idle_spin_pct"] = spin / n * 100;
  state.counters["cpu_loop_waiting_pct"] = wait / n * 100;
  state.counters["idle_spin_cost_pct"] = (spin - wait) / n * 100;
  state.counters["idle_steps_per_s"] = steps / n;
}
BENCHMARK(CpuWhileDancing)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
