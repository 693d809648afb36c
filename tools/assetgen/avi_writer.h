// A small writer of RIFF AVI files: one palette-based BI_RLE8 video stream and an optional
// PCM sound stream, interleaved frame by frame in `movi`, with an `idx1` index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assetgen/raster.h"

namespace quba::assets {

struct AviVideo {
  int width = 0, height = 0;
  int framesPerSecond = 15;
  std::vector<Rgb> palette;                  // the colour table, up to 256 entries
  std::vector<std::vector<uint8_t>> frames;  // encoded BI_RLE8 key frames
  std::string name;
};

struct AviAudio {
  int sampleRate = 22050;
  int channels = 1;
  std::vector<int16_t> samples;  // interleaved, 16-bit little-endian on disk
  std::string name;
};

// The whole file. The sound is cut into one chunk per video frame, each holding that
// frame's time span of samples.
std::vector<uint8_t> WriteAvi(const AviVideo& video, const AviAudio* audio);

}  // namespace quba::assets
