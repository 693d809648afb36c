// Checks the committed assets under resources/ are what the program relies on: the
// dancer clip (a RIFF AVI with a BI_RLE8 video stream on a one-colour backdrop and a PCM
// track of taps in step with the feet), the baseline JFIF background picture and the
// 8-bit preview bitmap. The files are parsed here with plain C++, independently of the
// program's own readers; where ffmpeg is installed it decodes the clip as a second opinion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
// QUBA_RESOURCES_DIR points the checks at another copy of the files, e.g. fresh outputs
// of tools/make-assets before they are committed.
std::string Resource(const char* name) {
  const char* dir = std::getenv("QUBA_RESOURCES_DIR");
  return std::string(dir && *dir ? dir : QUBA_SOURCE_DIR "/resources") + "/" + name;
}

uint16_t U16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t U32(const Bytes& b, size_t at) { return uint32_t(U16(b, at)) | uint32_t(U16(b, at + 2)) << 16; }
int32_t S32(const Bytes& b, size_t at) { return int32_t(U32(b, at)); }
uint16_t Be16(const Bytes& b, size_t at) { return uint16_t(b.at(at) << 8 | b.at(at + 1)); }
std::string FourCC(const Bytes& b, size_t at) { return std::string(reinterpret_cast<const char*>(&b.at(at)), 4); }

struct Chunk {
  std::string id, listType;
  size_t data = 0;  // first byte after the size field (after the list type for lists)
  uint32_t size = 0;
};

// The chunks in [begin, end), each padded to even length.
std::vector<Chunk> Children(const Bytes& b, size_t begin, size_t end) {
  std::vector<Chunk> out;
  size_t at = begin;
  while (at + 8 <= end) {
    Chunk c;
    c.id = FourCC(b, at);
    c.size = U32(b, at + 4);
    c.data = at + 8;
    if (c.data + c.size > end) break;
    if (c.id == "LIST" || c.id == "RIFF") {
      c.listType = FourCC(b, c.data);
      c.data += 4;
      c.size -= 4;
    }
    out.push_back(c);
    at = c.data + c.size + (c.size & 1);
  }
  return out;
}
std::optional<Chunk> Find(const std::vector<Chunk>& cs, const std::string& id, const std::string& type = "") {
  for (const Chunk& c : cs)
    if (c.id == id && c.listType == type) return c;
  return std::nullopt;
}

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(Rgb, Rgb) = default;
};

struct Clip {
  Bytes file;
  uint32_t frames = 0, streams = 0;
  // video
  std::string videoType;
  uint32_t videoScale = 0, videoRate = 0, videoLength = 0;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  std::vector<Rgb> palette;
  // audio
  std::string audioType;
  uint32_t audioScale = 0, audioRate = 0;
  uint16_t formatTag = 0, channels = 0, bitsPerSample = 0, blockAlign = 0;
  uint32_t sampleRate = 0;
  // movi and idx1
  bool hasIndex = false;
  bool indexMatchesChunks = true;
  std::vector<Bytes> videoChunks;
  std::vector<int16_t> samples;  // the sound's first channel
};

Clip LoadClip() {
  Clip c;
  c.file = ReadFile(Resource("Quba.avi"));
  const Bytes& b = c.file;
  if (b.size() < 12 || FourCC(b, 0) != "RIFF" || FourCC(b, 8) != "AVI ") return c;
  const auto top = Children(b, 12, std::min<size_t>(b.size(), 8 + size_t(U32(b, 4))));
  const auto hdrl = Find(top, "LIST", "hdrl");
  const auto movi = Find(top, "LIST", "movi");
  const auto idx1 = Find(top, "idx1");
  if (!hdrl || !movi) return c;
  const auto headers = Children(b, hdrl->data, hdrl->data + hdrl->size);
  if (const auto avih = Find(headers, "avih")) {
    c.frames = U32(b, avih->data + 16);
    c.streams = U32(b, avih->data + 24);
  }
  for (const Chunk& strl : headers) {
    if (strl.listType != "strl") continue;
    const auto parts = Children(b, strl.data, strl.data + strl.size);
    const auto strh = Find(parts, "strh"), strf = Find(parts, "strf");
    if (!strh || !strf) continue;
    const std::string type = FourCC(b, strh->data);
    if (type == "vids") {
      c.videoType = type;
      c.videoScale = U32(b, strh->data + 20), c.videoRate = U32(b, strh->data + 24);
      c.videoLength = U32(b, strh->data + 32);
      const size_t h = strf->data;
      c.width = S32(b, h + 4), c.height = S32(b, h + 8);
      c.bitCount = U16(b, h + 14), c.compression = U32(b, h + 16);
      uint32_t colours = U32(b, h + 32);
      if (colours == 0 && c.bitCount <= 8) colours = 1u << c.bitCount;
      for (uint32_t i = 0; i < colours && h + U32(b, h) + 4 * i + 3 < strf->data + strf->size; ++i) {
        const size_t e = h + U32(b, h) + 4 * i;
        c.palette.push_back({b[e + 2], b[e + 1], b[e]});
      }
    } else if (type == "auds") {
      c.audioType = type;
      c.audioScale = U32(b, strh->data + 20), c.audioRate = U32(b, strh->data + 24);
      c.formatTag = U16(b, strf->data), c.channels = U16(b, strf->data + 2);
      c.sampleRate = U32(b, strf->data + 4), c.blockAlign = U16(b, strf->data + 12);
      c.bitsPerSample = U16(b, strf->data + 14);
    }
  }
  if (!idx1) return c;
  c.hasIndex = true;
  const size_t base = movi->data - 4;  // offsets count from the 'movi' FOURCC
  for (size_t e = idx1->data; e + 16 <= idx1->data + idx1->size; e += 16) {
    const std::string id = FourCC(b, e);
    const size_t at = base + U32(b, e + 8);
    const uint32_t size = U32(b, e + 12);
    if (at + 8 + size > b.size() || FourCC(b, at) != id || U32(b, at + 4) != size) {
      c.indexMatchesChunks = false;
      continue;
    }
    const Bytes data(b.begin() + long(at + 8), b.begin() + long(at + 8 + size));
    if (id == "00dc") c.videoChunks.push_back(data);
    if (id == "01wb" && c.channels > 0)
      for (size_t i = 0; i + 2 * c.channels <= data.size(); i += 2 * c.channels)
        c.samples.push_back(int16_t(U16(data, i)));
  }
  return c;
}

// A decoded frame, top-down palette indices; `painted` says which pixels the frame set.
struct Frame {
  std::vector<uint8_t> index;
  std::vector<bool> painted;
  bool ok = false;
};

// Decodes one BI_RLE8 frame (rows bottom-up) on its own, without a previous frame.
Frame DecodeRle8(const Bytes& d, int w, int h) {
  Frame f;
  f.index.assign(size_t(w) * h, 0);
  f.painted.assign(size_t(w) * h, false);
  int x = 0, y = h - 1;  // y counts rows from the top
  auto put = [&](uint8_t v) {
    if (x >= w || y < 0) return false;
    f.index[size_t(y) * w + x] = v;
    f.painted[size_t(y) * w + x] = true;
    ++x;
    return true;
  };
  size_t i = 0;
  while (i + 1 < d.size()) {
    const uint8_t n = d[i], v = d[i + 1];
    i += 2;
    if (n > 0) {
      for (int k = 0; k < n; ++k)
        if (!put(v)) return f;
    } else if (v == 0) {
      x = 0, --y;
    } else if (v == 1) {
      f.ok = true;
      return f;
    } else if (v == 2) {
      if (i + 1 >= d.size()) return f;
      x += d[i], y -= d[i + 1];
      i += 2;
    } else {
      if (i + v > d.size()) return f;
      for (int k = 0; k < v; ++k)
        if (!put(d[i + k])) return f;
      i += v + (v & 1);
    }
  }
  return f;
}

class QubaClip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_ = new Clip(LoadClip());
    for (const Bytes& chunk : clip_->videoChunks) frames_.push_back(DecodeRle8(chunk, clip_->width, clip_->height));
  }
  static void TearDownTestSuite() { delete clip_; }
  static Rgb BottomLeft(const Frame& f) {
    return clip_->palette.at(f.index.at(size_t(clip_->height - 1) * clip_->width));
  }
  static Clip* clip_;
  static std::vector<Frame> frames_;
};
Clip* QubaClip::clip_ = nullptr;
std::vector<Frame> QubaClip::frames_;

TEST_F(QubaClip, IsARiffAviWithAnRle8VideoStreamAt15FpsAndAPcmSoundStream) {
  const Clip& c = *clip_;
  ASSERT_FALSE(c.file.empty()) << "resources/Quba.avi missing";
  EXPECT_LT(c.file.size(), 1000000u);
  EXPECT_EQ(c.streams, 2u);
  ASSERT_EQ(c.videoType, "vids");
  EXPECT_EQ(c.videoRate, 15 * c.videoScale);
  EXPECT_EQ(c.compression, 1u);  // BI_RLE8
  EXPECT_EQ(c.bitCount, 8);
  EXPECT_GT(c.height, 0) << "RLE frames are bottom-up";
  EXPECT_GE(c.width, 64);
  EXPECT_LE(c.width, 200);
  EXPECT_GE(c.height, 96);
  EXPECT_LE(c.height, 240);
  EXPECT_GE(c.frames, 30u);
  EXPECT_EQ(c.videoLength, c.frames);
  ASSERT_EQ(c.audioType, "auds");
  EXPECT_EQ(c.formatTag, 1);  // PCM
  EXPECT_EQ(c.bitsPerSample, 16);
  EXPECT_TRUE(c.channels == 1 || c.channels == 2);
  EXPECT_TRUE(c.sampleRate == 22050 || c.sampleRate == 11025);
  EXPECT_EQ(c.blockAlign, 2 * c.channels);
  ASSERT_GT(c.audioScale, 0u);
  EXPECT_EQ(c.audioRate / c.audioScale, c.sampleRate);
  ASSERT_TRUE(c.hasIndex);
  EXPECT_TRUE(c.indexMatchesChunks) << "an idx1 entry points at no chunk of its id and size";
  EXPECT_EQ(c.videoChunks.size(), c.frames);
}

TEST_F(QubaClip, EveryFrameStandsOnOneBackdropColourThatNoFigurePixelUses) {
  ASSERT_EQ(frames_.size(), clip_->frames);
  ASSERT_FALSE(frames_.empty());
  const Rgb key = BottomLeft(frames_[0]);
  std::set<uint8_t> figureIndices;
  for (size_t f = 0; f < frames_.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_TRUE(frames_[f].ok) << "malformed RLE8 data";
    // Each frame is marked a key frame in the index, so it must paint every pixel.
    EXPECT_EQ(std::count(frames_[f].painted.begin(), frames_[f].painted.end(), false), 0);
    EXPECT_EQ(BottomLeft(frames_[f]), key);
    int figure = 0;
    for (uint8_t i : frames_[f].index) {
      ASSERT_LT(i, clip_->palette.size());
      if (clip_->palette[i] == key) continue;
      figureIndices.insert(i);
      ++figure;
    }
    if (f == 0)
      EXPECT_EQ(figure, 0) << "frame 0 is backdrop only";
    else
      EXPECT_GT(figure, clip_->width * clip_->height / 10) << "no dancer in the frame";
  }
  // The key colour must mark exactly the backdrop: one palette entry holds it, and the
  // figure is drawn from entries of other colours only.
  int entriesWithKey = 0;
  std::set<uint8_t> usedIndices;
  for (const Frame& f : frames_) usedIndices.insert(f.index.begin(), f.index.end());
  for (uint8_t i : usedIndices) entriesWithKey += clip_->palette[i] == key;
  EXPECT_EQ(entriesWithKey, 1);
  EXPECT_GE(figureIndices.size(), 5u) << "the figure should have several colours";
}

// Frames (1..n-1, one pass as the saver plays it) in which a foot touches down: a run of
// figure pixels on the floor row that no run of the frame before overlaps.
std::vector<int> LandingFrames(const std::vector<Frame>& frames, const std::vector<Rgb>& palette, Rgb key,
                               int w, int h) {
  auto isFigure = [&](const Frame& f, int x, int y) { return !(palette[f.index[size_t(y) * w + x]] == key); };
  int floorRow = 0;
  for (size_t f = 1; f < frames.size(); ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (isFigure(frames[f], x, y)) floorRow = std::max(floorRow, y);
  auto runs = [&](const Frame& f) {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < w; ++x) {
      if (!isFigure(f, x, floorRow)) continue;
      int end = x;
      while (end + 1 < w && isFigure(f, end + 1, floorRow)) ++end;
      out.push_back({x, end});
      x = end;
    }
    return out;
  };
  std::vector<int> landings;
  const int last = int(frames.size()) - 1;
  for (int f = 1; f <= last; ++f) {
    const auto now = runs(frames[size_t(f)]), before = runs(frames[size_t(f == 1 ? last : f - 1)]);
    for (const auto& r : now) {
      bool overlaps = false;
      for (const auto& p : before) overlaps |= r.first <= p.second && p.first <= r.second;
      if (!overlaps) {
        landings.push_back(f);
        break;
      }
    }
  }
  return landings;
}

// Samples where a tap starts: loud after at least 10 ms of near silence.
std::vector<size_t> Onsets(const std::vector<int16_t>& s, uint32_t rate) {
  std::vector<size_t> out;
  size_t quiet = rate;  // the track's start counts as after silence
  for (size_t i = 0; i < s.size(); ++i) {
    const int a = std::abs(int(s[i]));
    if (a >= 3000 && quiet >= rate / 100) out.push_back(i);
    quiet = a < 300 ? quiet + 1 : 0;
  }
  return out;
}

TEST_F(QubaClip, TapsSoundWhereAFootLandsAndTheLastFrameIsSilent) {
  const Clip& c = *clip_;
  ASSERT_EQ(frames_.size(), c.frames);
  ASSERT_GT(c.sampleRate, 0u);
  const uint32_t fps = c.videoRate / c.videoScale;
  const size_t perFrame = c.sampleRate / fps;
  ASSERT_GE(c.samples.size(), perFrame * c.frames) << "the sound is shorter than the picture";

  const std::vector<int> landings = LandingFrames(frames_, c.palette, BottomLeft(frames_[0]), c.width, c.height);
  EXPECT_GE(landings.size(), 4u);
  std::vector<int> tapFrames;
  for (size_t onset : Onsets(c.samples, c.sampleRate)) tapFrames.push_back(int(onset / perFrame));
  auto near = [](int a, const std::vector<int>& list) {
    for (int b : list)
      if (std::abs(a - b) <= 1) return true;
    return false;
  };
  for (int f : landings) EXPECT_TRUE(near(f, tapFrames)) << "no tap where a foot lands in frame " << f;
  for (int f : tapFrames) EXPECT_TRUE(near(f, landings)) << "a tap in frame " << f << " with no foot landing";

  // A pass sounds from the start of its first frame to the start of its last, so the last
  // frame's span must hold no tap or tail of one.
  const size_t lastStart = perFrame * (c.frames - 1);
  int loudest = 0;
  for (size_t i = lastStart; i < lastStart + perFrame; ++i) loudest = std::max(loudest, std::abs(int(c.samples[i])));
  EXPECT_LE(loudest, 64);
}

// Runs ffmpeg on the clip and returns its frames as packed RGB, or nothing without ffmpeg.
std::optional<Bytes> FfmpegRgbFrames(const std::string& path) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -fps_mode passthrough -";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  Bytes out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

TEST_F(QubaClip, FfmpegDecodesTheSameFramesWithTheKeyColourBottomLeft) {
  const auto rgb = FfmpegRgbFrames(Resource("Quba.avi"));
  if (!rgb) GTEST_SKIP() << "ffmpeg not installed";
  const Clip& c = *clip_;
  const size_t frameBytes = size_t(c.width) * c.height * 3;
  ASSERT_EQ(rgb->size(), frameBytes * c.frames) << "ffmpeg saw another number of frames";
  ASSERT_EQ(frames_.size(), c.frames);
  const Rgb key = BottomLeft(frames_[0]);
  for (size_t f = 0; f < c.frames; ++f) {
    const uint8_t* px = rgb->data() + f * frameBytes;
    const uint8_t* bl = px + size_t(c.height - 1) * c.width * 3;
    EXPECT_EQ((Rgb{bl[0], bl[1], bl[2]}), key) << "frame " << f;
    int differ = 0;
    for (size_t i = 0; i < size_t(c.width) * c.height; ++i)
      differ += !(Rgb{px[3 * i], px[3 * i + 1], px[3 * i + 2]} == c.palette[frames_[f].index[i]]);
    EXPECT_EQ(differ, 0) << "frame " << f << ": ffmpeg's decode differs";
  }
}

TEST(BackgroundPicture, IsABaselineJfifOf960By720WithThreeComponents) {
  const Bytes b = ReadFile(Resource("two.jpg"));
  ASSERT_GE(b.size(), 4u) << "resources/two.jpg missing";
  ASSERT_EQ(Be16(b, 0), 0xFFD8) << "no SOI";
  ASSERT_EQ(Be16(b, 2), 0xFFE0) << "no APP0 first";
  EXPECT_EQ(std::memcmp(&b[6], "JFIF\0", 5), 0);
  EXPECT_EQ(Be16(b, b.size() - 2), 0xFFD9) << "no EOI";
  // Walk the marker segments up to the first scan.
  size_t at = 2;
  std::optional<size_t> sof;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    if (marker == 0xDA) break;  // start of scan
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      EXPECT_EQ(marker, 0xC0) << "not baseline";
      sof = at + 4;
    }
    at += 2 + Be16(b, at + 2);
  }
  ASSERT_TRUE(sof) << "no frame header before the scan";
  EXPECT_EQ(b[*sof], 8);             // precision
  EXPECT_EQ(Be16(b, *sof + 1), 720);  // height
  EXPECT_EQ(Be16(b, *sof + 3), 960);  // width
  EXPECT_EQ(b[*sof + 5], 3);          // components
}

TEST(PreviewBitmap, Is160By120EightBitsWithA256ColourTable) {
  const Bytes b = ReadFile(Resource("quba_preview.bmp"));
  ASSERT_GE(b.size(), 54u) << "resources/quba_preview.bmp missing";
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), b.size());
  EXPECT_EQ(U32(b, 10), 14u + 40u + 256u * 4u);  // pixels right after the colour table
  EXPECT_EQ(U32(b, 14), 40u);                   // BITMAPINFOHEADER
  EXPECT_EQ(S32(b, 18), 160);
  EXPECT_EQ(S32(b, 22), 120);                   // bottom-up
  EXPECT_EQ(U16(b, 26), 1);
  EXPECT_EQ(U16(b, 28), 8);
  EXPECT_EQ(U32(b, 30), 0u);                    // BI_RGB
  EXPECT_TRUE(U32(b, 46) == 256 || U32(b, 46) == 0);
  EXPECT_EQ(b.size(), U32(b, 10) + 160u * 120u);
  // A picture, not a blank: many of the colours are in use.
  std::set<uint8_t> used(b.begin() + U32(b, 10), b.end());
  EXPECT_GT(used.size(), 64u);
}

}  // namespace
