// The saver's memory against the screen's size: `quba /s` on a private Xvfb at 640 x 480,
// 1920 x 1080 and 3840 x 2160, its resident (RSS) and proportional (PSS) set read from
// the kernel (/proc/PID/smaps) once it has run for a while, beside min_client (the least
// a program needs to show the same picture: the decoded picture and one screen-sized
// buffer) and, where one is installed, a screen-saver hack drawing on the same screen, in
// the same run.
//
// Prints the sets at each size, then for each program the growth with the screen (bytes
// per screen pixel, from the smallest to the largest screen) and the fixed part (the set
// less that growth times the pixels, at the smallest screen). With --maps, also quba's
// mappings of 256 KB or more at each size (anonymous ones are named by their size in
// screen pixels), to account for the rest.
//
//   memory_bench [seconds] [--maps] [quba]   (default 6 seconds of running before the reading;
//                                             quba: another build's program in place of
//                                             this build's)
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen_probe.h"

namespace fs = std::filesystem;

namespace {

struct Mapping {
  std::string name;  // the file, [heap], [stack], a shared-memory segment, or "" (anonymous)
  double size_kb = 0, rss_kb = 0, pss_kb = 0;
};

struct Reading {
  double rss_mb = -1, pss_mb = -1, anon_mb = 0, shm_mb = 0;  // shm: System V segments
  std::vector<Mapping> maps;
};

Reading Read(pid_t pid) {
  Reading r;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  double rss = 0, pss = 0, anon = 0, shm = 0;
  bool any = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      // "start-end perms offset dev inode [name]"
      Mapping m;
      std::string perms, offset, dev, inode;
      words >> perms >> offset >> dev >> inode;
      std::getline(words >> std::ws, m.name);
      r.maps.push_back(m);
      any = true;
      continue;
    }
    double kb = 0;
    words >> kb;
    if (r.maps.empty()) continue;
    Mapping& m = r.maps.back();
    if (first == "Size:") m.size_kb = kb;
    if (first == "Rss:") {
      m.rss_kb = kb;
      rss += kb;
      if (m.name.starts_with("/SYSV")) shm += kb;
    }
    if (first == "Pss:") {
      m.pss_kb = kb;
      pss += kb;
    }
    if (first == "Anonymous:") anon += kb;
  }
  if (!any) return r;
  r.rss_mb = rss / 1024, r.pss_mb = pss / 1024, r.anon_mb = anon / 1024, r.shm_mb = shm / 1024;
  return r;
}

Reading Measure(const std::vector<std::string>& argv, int seconds) {
  const pid_t pid = quba::bench::Launch(argv);
  sleep(unsigned(seconds));
  Reading r = Read(pid);
  quba::bench::End(pid);
  usleep(200000);
  return r;
}

struct Program {
  std::string label;
  std::vector<std::string> argv;
  std::vector<Reading> at;  // one per screen size
};

void PrintMaps(const Reading& r, double pixels) {
  for (const Mapping& m : r.maps) {
    if (m.rss_kb < 256) continue;
    const std::string name = m.name.empty() ? "(anonymous)" : m.name;
    std::printf("    %8.1f MB rss %8.1f MB pss %6.2f B/px  %s\n", m.rss_kb / 1024, m.pss_kb / 1024,
                m.rss_kb * 1024 / pixels, name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 6;
  bool maps = false;
  std::string quba_bin = QUBA_BIN;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--maps") == 0)
      maps = true;
    else if (std::atoi(argv[i]) > 0)
      seconds = std::atoi(argv[i]);
    else
      quba_bin = argv[i];
  }
  const fs::path tmp = quba::bench::QubaFolders("memory_bench");
  std::vector<Program> programs{
      {"quba /s", {quba_bin, "/s"}, {}},
      {"min_client", {MIN_CLIENT_BIN, QUBA_SOURCE_DIR "/resources/two.jpg"}, {}},
  };
  // A hack of the screen-saver daemon, drawing on the whole screen, where one is there.
  for (const char* hack : {"imsmap", "popsquares", "deco"}) {
    const std::string path = std::string("/usr/libexec/xscreensaver/") + hack;
    if (access(path.c_str(), X_OK) == 0) {
      programs.push_back({hack, {path, "-root"}, {}});
      break;
    }
  }
  std::printf("quba: %s, read after %d s\n", quba_bin.c_str(), seconds);
  const std::vector<std::pair<int, int>> sizes{{640, 480}, {1920, 1080}, {3840, 2160}};
  for (auto [w, h] : sizes) {
    quba::bench::Server s;
    Display* d = quba::bench::OpenServer(std::to_string(w) + "x" + std::to_string(h), s);
    if (!d) {
      std::fprintf(stderr, "memory_bench: no Xvfb\n");
      return 1;
    }
    for (Program& p : programs) p.at.push_back(Measure(p.argv, seconds));
    XCloseDisplay(d);
    quba::bench::End(s.pid);
  }

  std::printf("%-12s", "screen");
  for (const Program& p : programs) std::printf(" %24s", (p.label + " RSS / PSS MB").c_str());
  std::printf("\n");
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    std::printf("%5dx%-6d", sizes[k].first, sizes[k].second);
    for (const Program& p : programs)
      std::printf(" %16.1f / %5.1f", p.at[k].rss_mb, p.at[k].pss_mb);
    std::printf("\n");
  }
  const double small_px = double(sizes.front().first) * sizes.front().second;
  const double large_px = double(sizes.back().first) * sizes.back().second;
  std::printf("\n%-12s %14s %14s %14s %16s %16s\n", "program", "RSS B/px", "PSS B/px",
              "fixed RSS MB", "fixed PSS MB", "x min_client");
  double anchor = 0;
  for (const Program& p : programs) {
    const Reading &a = p.at.front(), &b = p.at.back();
    const double rss_px = (b.rss_mb - a.rss_mb) * 1048576 / (large_px - small_px);
    const double pss_px = (b.pss_mb - a.pss_mb) * 1048576 / (large_px - small_px);
    const double fixed_rss = a.rss_mb - rss_px * small_px / 1048576;
    const double fixed_pss = a.pss_mb - pss_px * small_px / 1048576;
    if (p.label == "min_client") anchor = b.rss_mb;
    std::printf("%-12s %14.2f %14.2f %14.1f %16.1f", p.label.c_str(), rss_px, pss_px, fixed_rss,
                fixed_pss);
    if (anchor > 0) std::printf(" %15.2fx", b.rss_mb / anchor);
    std::printf("\n");
  }
  const Program& q = programs.front();
  std::printf("\nquba at the largest screen: anonymous %.1f MB, shared-memory segments %.1f MB\n",
              q.at.back().anon_mb, q.at.back().shm_mb);
  if (maps) {
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      std::printf("\nquba's mappings of 256 KB or more at %dx%d:\n", sizes[k].first,
                  sizes[k].second);
      PrintMaps(q.at[k], double(sizes[k].first) * sizes[k].second);
    }
  }
  fs::remove_all(tmp);
  return 0;
}
