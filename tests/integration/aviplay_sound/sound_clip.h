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
  using namespace tiny_avi_detail;
  const int w = 8, h = 8;
  const std::uint32_t image = 24 * h;  // 8 pixels * 3 bytes, already a multiple of 4
  const bool sound = !c.sound.empty();

  std::vector<std::uint8_t> avih;
  put32(avih, std::uint32_t(1000000ull * c.scale / c.rate));
  put32(avih, 0);
  put32(avih, 0);
  put32(avih, 0x10);  // AVIF_HASINDEX
  put32(avih, std::uint32_t(c.frames));
  put32(avih, 0);
  put32(avih, sound ? 2 : 1);
  put32(avih, image);
  put32(avih, w);
  put32(avih, h);
  for (int i = 0; i < 4; ++i) put32(avih, 0);

  std::vector<std::uint8_t> bih;
  put32(bih, 40);
  put32(bih, w);
  put32(bih, h);
  put16(bih, 1);
  put16(bih, 24);
  put32(bih, 0);
  put32(bih, image);
  for (int i = 0; i < 4; ++i) put32(bih, 0);

  std::vector<std::uint8_t> vstrl;
  chunk(vstrl, "strh", strh("vids", "DIB ", c.scale, c.rate, std::uint32_t(c.frames), 0, w, h));
  chunk(vstrl, "strf", bih);
  std::vector<std::uint8_t> hdrl;
  chunk(hdrl, "avih", avih);
  chunk(hdrl, "LIST", list("strl", vstrl));
  if (sound) {
    std::vector<std::uint8_t> wf;
    put16(wf, c.format_tag);
    put16(wf, c.channels);
    put32(wf, c.sample_rate);
    put32(wf, c.sample_rate * c.block_align);
    put16(wf, c.block_align);
    put16(wf, c.bits);
    put16(wf, 0);
    // A sample of the stream lasts block_align bytes at sample_rate a second.
    const std::uint32_t length = c.sample_size ? std::uint32_t(c.samples()) : 1;
    std::vector<std::uint8_t> astrl;
    chunk(astrl, "strh", strh("auds", "\0\0\0\0", 1, c.sample_rate, length, c.sample_size, 0, 0));
    chunk(astrl, "strf", wf);
    chunk(hdrl, "LIST", list("strl", astrl));
  }

  std::vector<std::uint8_t> movi, idx;
  auto add = [&](const char* id, const std::vector<std::uint8_t>& data) {
    fourcc(idx, id);
    put32(idx, 0x10);
    put32(idx, std::uint32_t(4 + movi.size()));
    put32(idx, std::uint32_t(data.size()));
    chunk(movi, id, data);
  };
  if (sound) add("01wb", c.sound);
  for (int f = 0; f < c.frames; ++f) add("00db", std::vector<std::uint8_t>(image, 0x40));

  return riff_avi(hdrl, movi, idx);
}

inline void WriteSoundClip(const std::filesystem::path& path, const SoundClip& c) {
  write_bytes(path, BuildSoundClip(c));
}

}  // namespace quba::test
