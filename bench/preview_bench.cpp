// The preview's CPU use while it draws. quba /p runs against a 152 x 112 window on a
// private Xvfb for a few seconds and is then ended by unmapping the window; its CPU time
// (user + system, start-up included) comes from the kernel's accounting of the ended child.
// The anchor, measured in the same run for the same time, is a child that does only the
// loop's pause: a 10 ms sleep a pass. The preview redraws every 10 ms by design, so its
// figure is what one pass (load the picture, copy it to the window, send it to the server,
// handle pending events) costs a hundred times a second.
// Counters:
//   cpu_percent          the preview's CPU time against its running time
//   anchor_cpu_percent   the same for the sleep-only loop
//   x_anchor             the ratio of the two
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/xvfb.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRun = std::chrono::seconds(4);

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

struct Usage {
  double cpu = 0, wall = 0;
};

// Waits for the child and returns its CPU time and how long it ran.
Usage Reap(pid_t pid, Clock::time_point started) {
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  return {Seconds(ru.ru_utime) + Seconds(ru.ru_stime),
          std::chrono::duration<double>(Clock::now() - started).count()};
}

Usage SleepLoop() {
  const auto started = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const auto end = Clock::now() + kRun;
    while (Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    _exit(0);
  }
  return Reap(pid, started);
}

void BM_PreviewCpu(benchmark::State& state) {
  if (!quba::test::StartXvfb()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  // Folders of its own, so no copy of quba elsewhere holds the lock.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quba-preview-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "run");
  std::filesystem::create_directories(dir / "win");
  chmod((dir / "run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  setenv("QUBA_WINDIR", (dir / "win").c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 152, 112, 0, 0, 0);
    XMapWindow(d, win);
    XSync(d, False);
    const std::string id = std::to_string(win);
    char* argv[] = {const_cast<char*>(QUBA_BIN), const_cast<char*>("/p"), const_cast<char*>(id.c_str()), nullptr};
    const auto started = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, QUBA_BIN, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("quba did not start");
      break;
    }
    std::this_thread::sleep_for(kRun);
    XUnmapWindow(d, win);
    XSync(d, False);
    const Usage preview = Reap(pid, started);
    XDestroyWindow(d, win);
    XSync(d, False);
    const Usage anchor = SleepLoop();
    state.SetIterationTime(preview.wall);
    state.counters["cpu_percent"] = 100 * preview.cpu / preview.wall;
    state.counters["anchor_cpu_percent"] = 100 * anchor.cpu / anchor.wall;
    state.counters["x_anchor"] = anchor.cpu > 0 ? preview.cpu / anchor.cpu : 0;
  }
  XCloseDisplay(d);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PreviewCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
