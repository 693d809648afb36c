// Clips for the sound-track tests: a small uncompressed video stream (one plain colour)
// and a sound stream whose format, stream-header sample size and samples the test picks.
// The usual sound is a "level" track: 16-bit mono PCM at 22050 Hz in which every sample
// of video frame k holds LevelOf(k), so the capture tells which frame's sound played.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tiny_avi.h"

namespace quba::test {

struct SoundClip {
  int frames = 10;
  std::uint32_t scale = 1, rate = 15;  // video: a frame lasts scale / rate seconds
  // The sound format (WAVEFORMATEX) and the stream header's sample size.
  std::uint16_t format_tag = 1, channels = 1, bits = 16, block_align = 2;
  std::uint32_t sample_rate = 22050;
  std::uint32_t sample_size = 2;  // 0: variable-size samples
  std::vector<std::uint8_t> sound;  // the stream's bytes; empty: no sound stream
  int samples() const { return block_align ? int(sound.size() / block_align) : 0; }
};

// Level of video frame k in a level track: 16-bit value and the float it mixes to.
inline std::int16_t LevelOf(int k) { return std::int16_t(600 * (k + 1)); }
inline int FrameOfLevel(float v) { return int(std::lround(v * 32768.0f / 600.0f)) - 1; }

// Sound of `frames` frames at 15 fps, 1470 samples a frame, frame k at LevelOf(k).
inline std::vector<std::uint8_t> LevelTrack(int frames, int samples_per_frame = 1470) {
  std::vector<std::uint8_t> b;
  for (int k = 0; k < frames; ++k)
    for (int i = 0; i < samples_per_frame; ++i) {
      const std::uint16_t v = std::uint16_t(LevelOf(k));
      b.push_back(std::uint8_t(v));
      b.push_back(std::uint8_t(v >> 8));
    }
  return b;
}

inline std::vector<std::uint8_t> BuildSoundClip(const SoundClip& c) {
  namespace aw = avi_writer;
  const int w = 8, h = 8;
  const std::uint32_t image = 24 * h;  // 8 pixels * 3 bytes, already a multiple of 4
  const bool sound = !c.sound.empty();

  aw::AviPlan plan = uncompressed_video_plan(w, h, c.scale, c.rate, std::uint32_t(c.frames));
  if (sound) {
    aw::StreamPlan track;
    track.type = "auds";
    track.rate = c.sample_rate;
    // A sample of the stream lasts block_align bytes at sample_rate a second.
    track.length = c.sample_size ? std::uint32_t(c.samples()) : 1;
    track.sample_size = c.sample_size;
    track.format = aw::wave_format_ex({.tag = c.format_tag,
                                       .channels = c.channels,
                                       .rate = c.sample_rate,
                                       .avg_bytes_per_sec = c.sample_rate * c.block_align,
                                       .block_align = c.block_align,
                                       .bits = c.bits});
    plan.streams.push_back(track);
    plan.movi.push_back({1, "wb", c.sound});
  }
  for (int f = 0; f < c.frames; ++f) plan.movi.push_back({0, "db", std::vector<std::uint8_t>(image, 0x40)});
  return aw::build_avi(plan);
}

inline bool WriteSoundClip(const std::filesystem::path& path, const SoundClip& c) {
  return write_bytes(path, BuildSoundClip(c));
}

}  // namespace quba::test
