// For end-to-end tests: measures a capture of SDL's disk driver (float stereo at 44.1 kHz).
//   quba_sound_probe RAW FROM_S TO_S [HZ]
//   quba_sound_probe RAW loud-after N W R
// Prints "rms peak" of the left channel between the two times (seconds from the start),
// and with HZ the amplitude of that frequency there. With FROM_S "first" or "first+N" the
// span starts at the first frame that is not silent (N seconds after it) and TO_S is its
// length. Silent is under -80 dBFS: a synthesizer's reverb keeps a tiny offset (about 1e-8)
// in its output while nothing plays, which is no sound. A span past the end of the capture measures what is there (0 when nothing).
// "loud-after" prints the start (seconds after the first sound) of the first window of W
// seconds, on a grid of W/4 from N seconds after the first sound, whose RMS exceeds R; -1
// when there is none.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: quba_sound_probe RAW FROM_S|first TO_S [HZ]\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<float> s;
  float v[4096];
  while (in.read(reinterpret_cast<char*>(v), sizeof v) || in.gcount() > 0) {
    s.insert(s.end(), v, v + in.gcount() / sizeof(float));
    if (!in) break;
  }
  const size_t frames = s.size() / 2;
  constexpr float kSilent = 1e-4f;
  size_t first = 0;
  while (first < frames && std::fabs(s[2 * first]) < kSilent && std::fabs(s[2 * first + 1]) < kSilent)
    ++first;
  if (std::strcmp(argv[2], "loud-after") == 0 && argc == 6) {
    const size_t w = size_t(std::atof(argv[4]) * 44100), step = std::max<size_t>(1, w / 4);
    const double limit = std::atof(argv[5]);
    for (size_t at = first + size_t(std::atof(argv[3]) * 44100); at + w <= frames; at += step) {
      double sum = 0;
      for (size_t i = at; i < at + w; ++i) sum += double(s[2 * i]) * s[2 * i];
      if (std::sqrt(sum / double(w)) > limit) {
        std::printf("%.2f\n", double(at - first) / 44100);
        return 0;
      }
    }
    std::printf("-1\n");
    return 0;
  }
  size_t from = 0;
  const bool relative = std::strncmp(argv[2], "first", 5) == 0;
  if (relative) {
    from = first;
    if (argv[2][5] == '+') from += size_t(std::atof(argv[2] + 6) * 44100);
  } else {
    from = size_t(std::atof(argv[2]) * 44100);
  }
  const size_t to = std::min(frames, (relative ? from : 0) + size_t(std::atof(argv[3]) * 44100));
  double sum = 0, peak = 0, re = 0, im = 0;
  const double hz = argc > 4 ? std::atof(argv[4]) : 0;
  for (size_t i = from; i < to; ++i) {
    const double x = s[2 * i];
    sum += x * x;
    peak = std::max(peak, std::fabs(x));
    re += x * std::cos(2 * M_PI * hz * double(i) / 44100.0);
    im += x * std::sin(2 * M_PI * hz * double(i) / 44100.0);
  }
  const double n = to > from ? double(to - from) : 1.0;
  std::printf("%.4f %.4f", std::sqrt(sum / n), peak);
  if (argc > 4) std::printf(" %.4f", 2 * std::hypot(re, im) / n);
  std::printf("\n");
  return 0;
}
