// For end-to-end tests: measures a capture of SDL's disk driver (float stereo at 44.1 kHz).
//   quba_sound_probe RAW FROM_S TO_S [HZ]
// Prints "rms peak" of the left channel between the two times (seconds from the start),
// and with HZ the amplitude of that frequency there. With FROM_S "first" the span starts at
// the first frame that is not silent and TO_S is its length.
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
  size_t from = 0;
  if (std::strcmp(argv[2], "first") == 0) {
    while (from < frames && s[2 * from] == 0.0f && s[2 * from + 1] == 0.0f) ++from;
  } else {
    from = size_t(std::atof(argv[2]) * 44100);
  }
  const bool relative = std::strcmp(argv[2], "first") == 0;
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
