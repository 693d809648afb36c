// Start-up to the picture on the screen: `quba /s` against min_client (the least a program
// can do to draw the same picture: the same scaled decode, the project's area-averaging
// stretch, map, put), and for reference against min_client --nearest (a power-of-two
// decode resized by the nearest pixel), measured in the same run at 640 x 480 and
// 1280 x 1024 on a private Xvfb, from fork to the moment the screen shows the program's
// picture.
//
// Each program runs once to learn what its finished screen looks like (nine sample points),
// then `runs` times, alternating, timed from fork until the screen shows those samples
// (polled through a connection of our own). Prints the medians and the ratios of quba's.
//
//   startup_bench [runs] [quba]   (default 11 runs; quba: another build's program to time
//                                  in place of this build's, e.g. an older one)
// The sound layer starts as a user's would: SDL_AUDIODRIVER is taken from the environment
// (unset: SDL's own choice).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_xvfb.h"

namespace fs = std::filesystem;

namespace {

using quba::bench::End;
using quba::bench::Launch;
using quba::bench::Server;
using quba::bench::StartServer;

using Samples = std::vector<unsigned long>;

Samples Sample(Display* d, int w, int h) {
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

bool Close(unsigned long a, unsigned long b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 12) return false;
  return true;
}

bool Matches(const Samples& now, const Samples& want) {
  for (std::size_t k = 0; k < want.size(); ++k)
    if (want[k] != 0 && !Close(now[k], want[k])) return false;
  return true;
}

// Milliseconds from fork until the screen shows `want` (or -1 after 10 s).
double TimeToPicture(Display* d, int w, int h, const std::vector<std::string>& argv,
                     const Samples& want) {
  const double t0 = quba::bench::NowNs();
  pid_t pid = Launch(argv);
  double ms = -1;
  while (quba::bench::NowNs() - t0 < 10e9) {
    if (Matches(Sample(d, w, h), want)) {
      ms = (quba::bench::NowNs() - t0) / 1e6;
      break;
    }
  }
  End(pid);
  return ms;
}

Samples Finished(Display* d, int w, int h, const std::vector<std::string>& argv) {
  pid_t pid = Launch(argv);
  usleep(2500000);
  Samples s = Sample(d, w, h);
  End(pid);
  usleep(200000);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const fs::path tmp = quba::bench::QubaFolders("startup_bench");
  const std::vector<std::string> quba{argc > 2 ? argv[2] : QUBA_BIN, "/s"};
  std::printf("quba: %s\n", quba[0].c_str());
  const std::vector<std::string> minimal{MIN_CLIENT_BIN, QUBA_SOURCE_DIR "/resources/two.jpg"};
  const std::vector<std::string> nearest{MIN_CLIENT_BIN, "--nearest",
                                         QUBA_SOURCE_DIR "/resources/two.jpg"};

  std::printf("%-10s %12s %14s %8s %12s %8s\n", "screen", "quba /s ms", "min_client ms", "ratio",
              "--nearest ms", "ratio");
  for (auto [w, h] : {std::pair{640, 480}, {1280, 1024}}) {
    // Other programs start servers too: a number taken meanwhile means another try.
    Server s;
    Display* d = nullptr;
    for (int attempt = 0; attempt < 5 && !d; ++attempt) {
      if (s.pid > 0) End(s.pid);
      s = StartServer(std::to_string(w) + "x" + std::to_string(h));
      if (s.pid <= 0) continue;
      setenv("DISPLAY", s.display.c_str(), 1);
      d = XOpenDisplay(nullptr);
    }
    if (!d) {
      std::fprintf(stderr, "startup_bench: no Xvfb\n");
      return 1;
    }
    const Samples wantQ = Finished(d, w, h, quba), wantM = Finished(d, w, h, minimal),
                  wantN = Finished(d, w, h, nearest);
    std::vector<double> q, m, n;
    for (int r = 0; r < runs; ++r) {
      q.push_back(TimeToPicture(d, w, h, quba, wantQ));
      usleep(100000);
      m.push_back(TimeToPicture(d, w, h, minimal, wantM));
      usleep(100000);
      n.push_back(TimeToPicture(d, w, h, nearest, wantN));
      usleep(100000);
    }
    const double mq = Median(q), mm = Median(m), mn = Median(n);
    std::printf("%4dx%-5d %12.1f %14.1f %7.2fx %12.1f %7.2fx\n", w, h, mq, mm, mq / mm, mn,
                mq / mn);
    XCloseDisplay(d);
    End(s.pid);
  }
  fs::remove_all(tmp);
  return 0;
}
