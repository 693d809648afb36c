// Writes the dancer clip: every frame of the dance drawn, encoded as BI_RLE8 key frames,
// and a sound track of taps whose onsets fall on the frames where a foot lands.
//
//   make_clip OUT.avi [--sheet SHEET.ppm]
//
// --sheet also writes all frames side by side as a picture to look at.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "assetgen/avi_writer.h"
#include "assetgen/dancer.h"
#include "assetgen/rle8.h"
#include "assetgen/taps.h"

using namespace quba::assets;

namespace {

// Each frame is drawn once, kept as an indexed picture for the optional sheet and as RLE8 for the
// clip. Foot landings become taps timed in samples, and pictures and sound are then joined in
// memory. The clip is written before the sheet, and a failed write of either ends the program with
// 1.
constexpr int kSampleRate = 22050;

// Opening needs no check of its own: a stream that failed to open ignores the write and stays
// failed.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

bool WriteSheet(const std::string& path, const std::vector<IndexImage>& frames) {
  const int cols = 8, w = dancer::kFrameWidth, h = dancer::kFrameHeight;
  // Rounds up to keep a part-filled last row: 9 frames give (9 + 7) / 8 = 2 rows.
  const int rows = (int(frames.size()) + cols - 1) / cols;
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << cols * w << " " << rows * h << "\n255\n";
  const auto& pal = dancer::Palette();
  for (int y = 0; y < rows * h; ++y)
    for (int x = 0; x < cols * w; ++x) {
      // Cells run in reading order; those in the last row past the final frame stay grey.
      const size_t i = size_t(y / h) * cols + x / w;
      Rgb c = {40, 40, 40};
      if (i < frames.size()) c = pal[frames[i].at(x % w, y % h)];
      f.put(char(c.r)).put(char(c.g)).put(char(c.b));
    }
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_clip OUT.avi [--sheet SHEET.ppm]\n";
    return 2;
  }
  std::vector<IndexImage> frames;
  AviVideo video;
  video.width = dancer::kFrameWidth;
  video.height = dancer::kFrameHeight;
  video.framesPerSecond = dancer::kFramesPerSecond;
  video.palette = dancer::Palette();
  video.name = "Quba dancer";
  for (int f = 0; f < dancer::kFrameCount; ++f) {
    frames.push_back(dancer::RenderFrame(f));
    video.frames.push_back(EncodeRle8(frames.back()));
  }

  // Whole-number division drops a remainder: 20 frames a second would give 1102, not 1102.5.
  // Onsets and track length both use this figure, so they agree.
  const int samplesPerFrame = kSampleRate / dancer::kFramesPerSecond;
  std::vector<Tap> taps;
  std::cout << "foot landings (frame:foot):";
  for (const dancer::Landing& l : dancer::Landings()) {
    // A landing on both feet takes voice 1, like the right foot.
    taps.push_back({int64_t(l.frame) * samplesPerFrame, l.foot == 0 ? 0 : 1, l.heavy});
    std::cout << " " << l.frame << ":" << (l.foot == 0 ? "L" : l.foot == 1 ? "R" : "LR") << (l.heavy ? "!" : "");
  }
  std::cout << "\n";
  AviAudio audio;
  audio.sampleRate = kSampleRate;
  audio.channels = 1;
  // A tap still sounding at this length is cut off there.
  audio.samples = RenderTaps(taps, int64_t(dancer::kFrameCount) * samplesPerFrame, kSampleRate);
  audio.name = "Quba taps";

  const std::vector<uint8_t> avi = WriteAvi(video, &audio);
  if (!WriteFile(argv[1], avi)) {
    std::cerr << "make_clip: cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cout << argv[1] << ": " << avi.size() << " bytes, " << dancer::kFrameCount << " frames "
            << video.width << "x" << video.height << " at " << video.framesPerSecond << " fps\n";
  // If the sheet fails, the clip already written stays in place.
  if (argc >= 4 && std::strcmp(argv[2], "--sheet") == 0 && !WriteSheet(argv[3], frames)) {
    std::cerr << "make_clip: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
