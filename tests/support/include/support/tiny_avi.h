// Writes tiny uncompressed AVI files for the player's tests: one BI_RGB 24-bit video
// stream (bottom-up rows padded to 4 bytes, as most writers store them), an optional
// 8-bit mono PCM sound stream, a movi list and an idx1 index. Each frame is given as
// 0x00RRGGBB pixels, top row first, so a test states what it expects in screen terms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

namespace tiny_avi_detail {

inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
inline void fourcc(std::vector<std::uint8_t>& b, const char* c) { b.insert(b.end(), c, c + 4); }

// A chunk: id, size, data, pad byte to even length.
inline void chunk(std::vector<std::uint8_t>& b, const char* id, const std::vector<std::uint8_t>& data) {
  fourcc(b, id);
  put32(b, std::uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
}
inline std::vector<std::uint8_t> list(const char* type, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> d;
  fourcc(d, type);
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

// The whole file: RIFF 'AVI ' holding the header list, the movi list and the index.
inline std::vector<std::uint8_t> riff_avi(const std::vector<std::uint8_t>& hdrl,
                                          const std::vector<std::uint8_t>& movi,
                                          const std::vector<std::uint8_t>& idx) {
  std::vector<std::uint8_t> body;
  fourcc(body, "AVI ");
  chunk(body, "LIST", list("hdrl", hdrl));
  chunk(body, "LIST", list("movi", movi));
  chunk(body, "idx1", idx);
  std::vector<std::uint8_t> file;
  chunk(file, "RIFF", body);
  return file;
}

inline std::vector<std::uint8_t> strh(const char* type, const char* handler, std::uint32_t scale,
                                      std::uint32_t rate, std::uint32_t length,
                                      std::uint32_t sample_size, int w, int h) {
  std::vector<std::uint8_t> d;
  fourcc(d, type);
  fourcc(d, handler);
  put32(d, 0);            // flags
  put16(d, 0);            // priority
  put16(d, 0);            // language
  put32(d, 0);            // initial frames
  put32(d, scale);
  put32(d, rate);
  put32(d, 0);            // start
  put32(d, length);
  put32(d, 0);            // suggested buffer size
  put32(d, 0xFFFFFFFF);   // quality
  put32(d, sample_size);
  put16(d, 0);
  put16(d, 0);
  put16(d, std::uint16_t(w));
  put16(d, std::uint16_t(h));
  return d;
}

}  // namespace tiny_avi_detail

inline std::vector<std::uint8_t> build_tiny_avi(const TinyClip& clip) {
  using namespace tiny_avi_detail;
  const int w = clip.width, h = clip.height;
  const std::uint32_t stride = std::uint32_t((w * 3 + 3) & ~3);
  const std::uint32_t image = stride * std::uint32_t(h);
  const std::uint32_t nframes = std::uint32_t(clip.frames.size());
  const bool sound = clip.audio_samples > 0;

  std::vector<std::uint8_t> avih;
  put32(avih, std::uint32_t(1000000ull * clip.scale / (clip.rate ? clip.rate : 1)));
  put32(avih, 0);
  put32(avih, 0);
  put32(avih, 0x10);  // AVIF_HASINDEX
  put32(avih, nframes);
  put32(avih, 0);
  put32(avih, sound ? 2 : 1);
  put32(avih, image);
  put32(avih, std::uint32_t(w));
  put32(avih, std::uint32_t(h));
  for (int i = 0; i < 4; ++i) put32(avih, 0);

  std::vector<std::uint8_t> strf;  // BITMAPINFOHEADER
  put32(strf, 40);
  put32(strf, std::uint32_t(w));
  put32(strf, std::uint32_t(h));
  put16(strf, 1);
  put16(strf, 24);
  put32(strf, 0);  // BI_RGB
  put32(strf, image);
  put32(strf, 0);
  put32(strf, 0);
  put32(strf, 0);
  put32(strf, 0);

  std::vector<std::uint8_t> vstrl;
  chunk(vstrl, "strh", strh("vids", "DIB ", clip.scale, clip.rate, nframes, 0, w, h));
  chunk(vstrl, "strf", strf);
  std::vector<std::uint8_t> hdrl;
  chunk(hdrl, "avih", avih);
  chunk(hdrl, "LIST", list("strl", vstrl));
  if (sound) {
    std::vector<std::uint8_t> wf;  // WAVEFORMATEX, 8-bit mono 11025 Hz
    put16(wf, 1);
    put16(wf, 1);
    put32(wf, 11025);
    put32(wf, 11025);
    put16(wf, 1);
    put16(wf, 8);
    put16(wf, 0);
    std::vector<std::uint8_t> astrl;
    chunk(astrl, "strh", strh("auds", "\0\0\0\0", 1, 11025, std::uint32_t(clip.audio_samples), 1, 0, 0));
    chunk(astrl, "strf", wf);
    chunk(hdrl, "LIST", list("strl", astrl));
  }

  std::vector<std::uint8_t> movi;
  std::vector<std::uint8_t> idx;
  auto add = [&](const char* id, const std::vector<std::uint8_t>& data) {
    fourcc(idx, id);
    put32(idx, 0x10);  // AVIIF_KEYFRAME
    put32(idx, std::uint32_t(4 + movi.size()));
    put32(idx, std::uint32_t(data.size()));
    chunk(movi, id, data);
  };
  if (sound) {
    std::vector<std::uint8_t> pcm(std::size_t(clip.audio_samples));
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::uint8_t((i / 8) % 2 ? 0xA0 : 0x60);
    add("01wb", pcm);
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
    add("00dc", px);
  }

  return riff_avi(hdrl, movi, idx);
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline void write_tiny_avi(const std::filesystem::path& path, const TinyClip& clip) {
  write_bytes(path, build_tiny_avi(clip));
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
