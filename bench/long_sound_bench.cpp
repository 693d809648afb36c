// A dancer clip with a long compressed sound track against the same clip without sound:
// `quba /s` on a private Xvfb (640 x 480), timed from fork until the screen shows the
// saver's picture, and its peak resident memory after the dancer has played a few seconds
// more. ffmpeg makes the clips: 2 s of 128 x 160 video, with 30 minutes of stereo MP3 at
// 44.1 kHz (256 kbit/s) beside it and without. Two pairs: uncompressed video, where only
// the sound needs the decoders' module (libavcodec, loaded on first need), and MPEG-4
// video, where both clips load it.
//
//   long_sound_bench [runs] [minutes] [quba]   (default 7 runs, 30 minutes; quba: another
//                                                build's program, e.g. an older one)
// Sound goes to SDL's disk driver writing /dev/null at the pace of a sound card.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "screen_probe.h"

namespace fs = std::filesystem;
using namespace quba::bench;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

bool Make(const std::string& cmd) {
  std::printf("%s\n", cmd.c_str());
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int minutes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  // quba's folders; each clip gets a Windows folder of its own below them.
  const fs::path tmp = QubaFolders("long_sound_bench");
  const std::string video =
      "-f lavfi -t 2 -i 'color=c=magenta:size=128x160:rate=10,"
      "drawbox=x=40:y=30:w=48:h=100:c=navy:t=fill'";
  const std::string sound =
      " -f lavfi -t " + std::to_string(minutes * 60) + " -i 'sine=frequency=330:sample_rate=44100'";
  struct Pair {
    const char* name;
    std::string codec;
  } pairs[] = {{"raw video", " -c:v rawvideo -pix_fmt bgr24 "},
               {"mpeg4 video", " -c:v mpeg4 -q:v 2 "}};
  auto folder = [&](int pair, bool with) {
    return tmp / (std::to_string(pair) + (with ? "with" : "without")) / "win";
  };
  for (int k = 0; k < 2; ++k) {
    for (bool with : {true, false}) {
      fs::create_directories(folder(k, with));
      const std::string out = (folder(k, with) / "Quba.avi").string();
      if (!Make("ffmpeg -v error -y " + video + (with ? sound : "") + pairs[k].codec +
                (with ? "-c:a libmp3lame -b:a 256k -ac 2 " : "") + "'" + out + "'")) {
        std::fprintf(stderr, "long_sound_bench: ffmpeg could not make the clips\n");
        return 1;
      }
    }
    std::printf("%s: clip with sound %.1f MB, without %.1f MB\n", pairs[k].name,
                double(fs::file_size(folder(k, true) / "Quba.avi")) / 1e6,
                double(fs::file_size(folder(k, false) / "Quba.avi")) / 1e6);
  }
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  unsetenv("SDL_DISKAUDIODELAY");
  const std::vector<std::string> quba{argc > 3 ? argv[3] : QUBA_BIN, "/s"};
  std::printf("quba: %s\n", quba[0].c_str());

  const int w = 640, h = 480;
  Server s;
  Display* d = OpenServer(std::to_string(w) + "x" + std::to_string(h), s);
  if (!d) {
    std::fprintf(stderr, "long_sound_bench: no Xvfb\n");
    return 1;
  }
  std::printf("%-34s %12s %12s %8s\n", "", "with sound", "without", "ratio");
  for (int k = 0; k < 2; ++k) {
    auto in = [&](bool with) { setenv("QUBA_WINDIR", folder(k, with).c_str(), 1); };
    // The picture is the same with either clip (the dancer walks below the sample
    // points): the one shown with the clip without sound is what both runs wait for.
    in(false);
    const Samples want = Finished(d, w, h, quba);
    std::vector<double> tw, to, mw, mo;
    for (int r = 0; r < runs; ++r) {
      long kb = 0;
      in(true);
      tw.push_back(TimeToPicture(d, w, h, quba, want, 3000, &kb));
      mw.push_back(double(kb));
      usleep(100000);
      in(false);
      to.push_back(TimeToPicture(d, w, h, quba, want, 3000, &kb));
      mo.push_back(double(kb));
      usleep(100000);
    }
    const double a = Median(tw), b = Median(to), ma = Median(mw), mb = Median(mo);
    std::printf("%-12s %-21s %12.1f %12.1f %7.2fx\n", pairs[k].name, "window shown, ms", a, b,
                a / b);
    std::printf("%-12s %-21s %12.1f %12.1f %7.2fx\n", "", "peak memory, MB", ma / 1024, mb / 1024,
                ma / mb);
  }
  XCloseDisplay(d);
  End(s.pid);
  fs::remove_all(tmp);
  return 0;
}
