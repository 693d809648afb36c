// The CPU of the saver inside a screen-saver daemon's window, with the dancer playing,
// against the budget of 3 % of one core. quba runs on a private Xvfb inside a 1024 x 768
// window of this program's (as the daemon lends a full-screen window), once as the
// daemon's preview (--window-id: the picture and the dancer, silent) and once as the
// daemon's hack (--root with XSCREENSAVER_WINDOW: the dancer's sound and the built-in song
// as well, then once more with CD music and no disc in any drive, so no song). The sound
// thread (mixing, and synthesising the song) is shown apart. After its start-up it is
// measured for a while from the kernel's accounting of the process (every thread,
// /proc/<pid>/stat), then ended with SIGTERM as the daemon ends it. The sound goes
// to SDL's dummy driver, which keeps real pace.
//
//   hosted_cpu_bench [seconds measured per run]   (default 10)
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBudget = 0.03;  // of one core
constexpr auto kStartUp = std::chrono::seconds(3);

// User plus system time so far, in seconds, of a process or (with its task path) one of
// its threads; negative when it ended.
double Cpu(const std::string& path) {
  std::ifstream in(path + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double ProcessCpu(pid_t pid) { return Cpu("/proc/" + std::to_string(pid)); }

// The same for the sound layer's output thread (SDL names it SDLAudio...), 0 without one.
double SoundThreadCpu(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind("SDLAudio", 0) == 0) total += std::max(0.0, Cpu(task.path()));
  }
  return total;
}

struct Share {
  double process = -1, sound = 0;  // of one core
};

// quba inside `window` (--root with it in XSCREENSAVER_WINDOW, or --window-id): its share
// of a core over `seconds` after its start-up (negative when it ended), and its sound
// thread's.
Share Measure(Window window, bool root, double seconds) {
  const std::string id = std::to_string(window);
  std::vector<std::string> args{QUBA_BIN};
  if (root) {
    args.push_back("--root");
    setenv("XSCREENSAVER_WINDOW", id.c_str(), 1);
  } else {
    args.insert(args.end(), {"--window-id", id});
    unsetenv("XSCREENSAVER_WINDOW");
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, QUBA_BIN, nullptr, nullptr, argv.data(), environ) != 0) return {};
  std::this_thread::sleep_for(kStartUp);
  const double cpu0 = ProcessCpu(pid), sound0 = SoundThreadCpu(pid);
  const auto wall0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu1 = ProcessCpu(pid), sound1 = SoundThreadCpu(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (cpu0 < 0 || cpu1 < 0) return {};
  return {(cpu1 - cpu0) / wall, (sound1 - sound0) / wall};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!quba::test::StartXvfb("1024x768x24")) {
    std::fprintf(stderr, "hosted_cpu_bench: no Xvfb\n");
    return 1;
  }
  // Folders of its own, with the clip: no copy of quba elsewhere holds the lock, and no
  // settings of the user's change what is measured.
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("quba-hosted-bench-" + std::to_string(getpid()));
  for (const char* sub : {"run", "win", "config", "data", "state"}) fs::create_directories(dir / sub);
  chmod((dir / "run").c_str(), 0700);
  fs::copy_file(QUBA_SOURCE_DIR "/resources/Quba.avi", dir / "win" / "Quba.avi");
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  setenv("QUBA_WINDIR", (dir / "win").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "hosted_cpu_bench: no display\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1024, 768, 0, 0, 0);
  XMapWindow(d, window);
  XSync(d, False);

  int status = 0;
  struct Case {
    bool root;
    bool no_music;
    const char* what;
  };
  const Case cases[] = {
      {false, false, "--window-id, dancer (a preview: silent)            "},
      {true, false, "--root, dancer with its sound and the built-in song"},
      {true, true, "--root, dancer with its sound, CD music, no disc  "},
  };
  for (const Case& c : cases) {
    if (c.no_music) {
      fs::create_directories(dir / "config" / "quba");
      std::FILE* hive = std::fopen((dir / "config" / "quba" / "user.reg").c_str(), "w");
      if (!hive) return 1;
      std::fputs("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n\"Play Audio CD\"=dword:00000001\n", hive);
      std::fclose(hive);
    }
    const Share share = Measure(window, c.root, seconds);
    const char* what = c.what;
    if (share.process < 0) {
      std::printf("%s: quba ended early\n", what);
      status = 1;
      continue;
    }
    std::printf("%s: %6.2f %% of a core  (%.2fx the 3 %% budget); the sound thread %5.2f %%, the rest %5.2f %%\n",
                what, share.process * 100, share.process / kBudget, share.sound * 100,
                (share.process - share.sound) * 100);
  }
  XDestroyWindow(d, window);
  XCloseDisplay(d);
  fs::remove_all(dir);
  return status;
}
