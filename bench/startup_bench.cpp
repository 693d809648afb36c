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
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "screen_probe.h"

namespace fs = std::filesystem;

namespace {

using namespace quba::bench;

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
    Server s;
    Display* d = OpenServer(std::to_string(w) + "x" + std::to_string(h), s);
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
