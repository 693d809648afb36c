// Writes tiny uncompressed AVI files for the player's tests: one BI_RGB 24-bit video
// stream (bottom-up rows padded to 4 bytes, as most writers store them), an optional
// 8-bit mono PCM sound stream, a movi list and an idx1 index. Each frame is given as
// 0x00RRGGBB pixels, top row first, so a test states what it expects in screen terms.
// Built by the one AVI writer (tools/assetgen/avi_writer.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assetgen/avi_writer.h"

namespace quba::test {

struct TinyFrame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // top row first

  TinyFrame(int w, int h, std::uint32_t fill) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
  std::uint32_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
};

struct TinyClip {
  int width = 8, height = 8;
  std::uint32_t scale = 1, rate = 15;  // one frame lasts scale / rate seconds
  std::vector<TinyFrame> frames;
  int audio_samples = 0;               // 0: no sound stream; else 8-bit mono 11025 Hz
};

// The plan of an indexed clip with one uncompressed 24-bit video stream ('DIB ') of
// `frames` frames of w x h, each lasting scale / rate seconds; no chunks yet.
inline avi_writer::AviPlan uncompressed_video_plan(int w, int h, std::uint32_t scale,
                                                   std::uint32_t rate, std::uint32_t frames) {
  namespace aw = avi_writer;
  const std::uint32_t image = std::uint32_t((w * 3 + 3) & ~3) * std::uint32_t(h);
  aw::AviPlan plan;
  plan.header.micro_sec_per_frame = std::uint32_t(1000000ull * scale / (rate ? rate : 1));
  plan.header.flags = 0x10;  // AVIF_HASINDEX
  plan.header.total_frames = frames;
  plan.header.suggested_buffer_size = image;
  plan.header.width = std::uint32_t(w);
  plan.header.height = std::uint32_t(h);

  aw::StreamPlan video;
  video.handler = "DIB ";
  video.scale = scale;
  video.rate = rate;
  video.length = frames;
  video.rect[2] = std::int16_t(w);
  video.rect[3] = std::int16_t(h);
  aw::BitmapInfo bi;  // BI_RGB, 24 bits
  bi.width = w;
  bi.height = h;
  bi.size_image = image;
  video.format = aw::bitmap_info(bi);
  plan.streams.push_back(video);
  return plan;
}

inline std::vector<std::uint8_t> build_tiny_avi(const TinyClip& clip) {
  namespace aw = avi_writer;
  const int w = clip.width, h = clip.height;
  const std::uint32_t stride = std::uint32_t((w * 3 + 3) & ~3);
  const std::uint32_t image = stride * std::uint32_t(h);
  aw::AviPlan plan = uncompressed_video_plan(w, h, clip.scale, clip.rate, std::uint32_t(clip.frames.size()));
  if (clip.audio_samples > 0) {
    aw::StreamPlan sound;
    sound.type = "auds";
    sound.rate = 11025;
    sound.length = std::uint32_t(clip.audio_samples);
    sound.sample_size = 1;
    sound.format = aw::wave_format_ex(
        {.channels = 1, .rate = 11025, .avg_bytes_per_sec = 11025, .block_align = 1, .bits = 8});
    plan.streams.push_back(sound);
    std::vector<std::uint8_t> pcm(std::size_t(clip.audio_samples));
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::uint8_t((i / 8) % 2 ? 0xA0 : 0x60);
    plan.movi.push_back({1, "wb", pcm});
  }
  for (const TinyFrame& f : clip.frames) {
    std::vector<std::uint8_t> px(image, 0);
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = px.data() + std::size_t(h - 1 - y) * stride;  // bottom-up
      for (int x = 0; x < w; ++x) {
        std::uint32_t p = (x < f.width && y < f.height) ? f.pixels[std::size_t(y) * f.width + x] : 0;
        row[3 * x + 0] = std::uint8_t(p);
        row[3 * x + 1] = std::uint8_t(p >> 8);
        row[3 * x + 2] = std::uint8_t(p >> 16);
      }
    }
    plan.movi.push_back({0, "dc", px});
  }
  return aw::build_avi(plan);
}

inline bool write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

inline bool write_tiny_avi(const std::filesystem::path& path, const TinyClip& clip) {
  return write_bytes(path, build_tiny_avi(clip));
}

// n frames of w x h on the key colour; frame i carries a block of colour `mark(i)`
// from (1, 1) to (w - 2, h - 2), so a test can tell which frame is on the screen.
inline std::uint32_t tiny_mark(int i) { return 0x102030u + std::uint32_t(i) * 0x101010u; }

inline TinyClip numbered_clip(int n, int w, int h, std::uint32_t key, std::uint32_t scale,
                              std::uint32_t rate) {
  TinyClip clip;
  clip.width = w;
  clip.height = h;
  clip.scale = scale;
  clip.rate = rate;
  for (int i = 0; i < n; ++i) {
    TinyFrame f(w, h, key);
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x) f.at(x, y) = tiny_mark(i);
    clip.frames.push_back(f);
  }
  return clip;
}

}  // namespace quba::test
