// What the benchmarks that run the built program on a private Xvfb share: the server, a
// few sample points of the screen (the rows above the bottom third, where the dancer
// walks), the time from fork until the screen shows the program's finished picture, and
// (with QUBA_SOURCE_DIR defined) a set of quba's folders for a run of its own.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"

namespace quba::bench {

struct Server {
  pid_t pid = -1;
  std::string display;
};

inline Server StartServer(const std::string& size) {
  int p[2];
  if (pipe(p) != 0) return {};
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    close(p[0]);
    const std::string fd = std::to_string(p[1]);
    const std::string screen = size + "x24";
    freopen("/dev/null", "w", stderr);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-br", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(p[1]);
  char buf[32] = {};
  ssize_t n = read(p[0], buf, sizeof buf - 1);
  close(p[0]);
  if (n <= 0) return {};
  s.display = ":" + std::to_string(std::atoi(buf));
  return s;
}

// A private Xvfb of `size` ("640x480") and a connection of ours to it, DISPLAY set for
// the programs started from here; null when none could be had. Other programs start
// servers too: a number taken meanwhile means another try.
inline Display* OpenServer(const std::string& size, Server& s) {
  Display* d = nullptr;
  for (int attempt = 0; attempt < 5 && !d; ++attempt) {
    if (s.pid > 0) {
      kill(s.pid, SIGKILL);
      waitpid(s.pid, nullptr, 0);
    }
    s = StartServer(size);
    if (s.pid <= 0) continue;
    setenv("DISPLAY", s.display.c_str(), 1);
    d = XOpenDisplay(nullptr);
  }
  return d;
}

using Samples = std::vector<unsigned long>;

inline Samples Sample(Display* d, int w, int h) {
  Samples out;
  const Window root = DefaultRootWindow(d);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) {
      // Rows above the bottom third, where the dancer walks.
      XImage* img = XGetImage(d, root, w * i / 4, h * j / 5, 1, 1, AllPlanes, ZPixmap);
      out.push_back(img ? XGetPixel(img, 0, 0) & 0xFFFFFF : 0);
      if (img) XDestroyImage(img);
    }
  return out;
}

inline bool Close(unsigned long a, unsigned long b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 12) return false;
  return true;
}

inline bool Matches(const Samples& now, const Samples& want) {
  for (std::size_t k = 0; k < want.size(); ++k)
    if (want[k] != 0 && !Close(now[k], want[k])) return false;
  return true;
}

inline pid_t Launch(const std::vector<std::string>& argv) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(a[0], a.data());
    _exit(127);
  }
  return pid;
}

// Ends the program; its peak resident memory in kB.
inline long End(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  struct rusage use {};
  wait4(pid, &status, 0, &use);
  return use.ru_maxrss;
}

// Milliseconds from fork until the screen shows `want` (or -1 after 10 s). With a
// `linger_ms`, the program runs that much longer before it ends; `peak_kb` gets its peak
// resident memory.
inline double TimeToPicture(Display* d, int w, int h, const std::vector<std::string>& argv,
                            const Samples& want, int linger_ms = 0, long* peak_kb = nullptr) {
  const double t0 = NowNs();
  pid_t pid = Launch(argv);
  double ms = -1;
  while (NowNs() - t0 < 10e9) {
    if (Matches(Sample(d, w, h), want)) {
      ms = (NowNs() - t0) / 1e6;
      break;
    }
  }
  if (linger_ms > 0) usleep(useconds_t(linger_ms) * 1000);
  const long kb = End(pid);
  if (peak_kb) *peak_kb = kb;
  return ms;
}

inline Samples Finished(Display* d, int w, int h, const std::vector<std::string>& argv) {
  pid_t pid = Launch(argv);
  usleep(2500000);
  Samples s = Sample(d, w, h);
  End(pid);
  usleep(200000);
  return s;
}

#ifdef QUBA_SOURCE_DIR
// quba's folders for a run of its own, under a new temporary folder (returned; the
// caller removes it): a Windows folder with the clip, settings, data, device volumes
// and a runtime folder, named in the environment the programs started from here get.
inline std::filesystem::path QubaFolders(const std::string& bench) {
  namespace fs = std::filesystem;
  const fs::path tmp = fs::temp_directory_path() / (bench + "_" + std::to_string(getpid()));
  for (const char* sub : {"win", "config", "data", "state", "run"})
    fs::create_directories(tmp / sub);
  fs::permissions(tmp / "run", fs::perms::owner_all);
  fs::copy_file(QUBA_SOURCE_DIR "/resources/Quba.avi", tmp / "win" / "Quba.avi");
  setenv("QUBA_WINDIR", (tmp / "win").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
  setenv("QUBA_MESSAGE_LOG", (tmp / "messages.log").c_str(), 1);
  setenv("QUBA_ERROR_LOG", (tmp / "errors.log").c_str(), 1);
  return tmp;
}
#endif

}  // namespace quba::bench
