// Hostile and odd files: what they cost (counted in reads of the file where the cost is
// reads), what is salvaged from files cut short, and files with wrong sizes that still
// hold a whole clip.
#include <gtest/gtest.h>

#include "aviplay/avifile/avi_container.h"
#include "aviplay/avifile/frame_source.h"
#include "avi_test_util.h"
#include "hostile_avi.h"

namespace quba::test {
namespace {

// The bytes of a file, read the way a file is (every view is a read), counting the reads.
class CountingSource final : public avi::ByteSource {
 public:
  explicit CountingSource(Bytes b) : bytes_(std::move(b)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, void* dst, std::size_t n) const override {
    ++reads;
    bytes_read += n;
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (n) std::memcpy(dst, bytes_.data() + offset, n);
    return true;
  }
  mutable std::uint64_t reads = 0;
  mutable std::uint64_t bytes_read = 0;

 private:
  Bytes bytes_;
};

struct Counted {
  CountingSource* source = nullptr;
  std::shared_ptr<avi::Container> container;
  explicit Counted(Bytes b) {
    auto s = std::make_unique<CountingSource>(std::move(b));
    source = s.get();
    HRESULT err = AVIERR_OK;
    container = avi::Container::open(std::move(s), &err);
  }
};

std::size_t find(const Bytes& b, const char* tag, std::size_t from = 0) {
  for (std::size_t i = from; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], tag, 4) == 0) return i;
  ADD_FAILURE() << "no " << tag;
  return 0;
}
std::size_t rfind(const Bytes& b, const char* tag) {
  for (std::size_t i = b.size() - 4; i > 0; --i)
    if (std::memcmp(&b[i], tag, 4) == 0) return i;
  ADD_FAILURE() << "no " << tag;
  return 0;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// One video stream of 1 x 1 pictures at the given depth, with the given chunks.
AviPlan tiny_video(int bits, std::vector<MoviChunk> chunks, IndexKind index = IndexKind::Relative) {
  AviPlan s;
  StreamPlan v;
  v.format = bits == 8 ? bitmap_format(1, 1, 8, BI_RGB, test_palette(256)) : bitmap_format(1, 1, bits, BI_RGB);
  s.streams = {v};
  s.movi = std::move(chunks);
  s.index = index;
  return s;
}

// A super index of many entries pointing at offsets inside one region where every
// 32-byte step reads as the header of a standard index that runs to the end of the file.
TEST(AviLimits, SuperIndexCostIsBoundedByTheFile) {
  const Bytes avi = hostile_super_index(4096);
  Counted c(avi);
  ASSERT_NE(c.container, nullptr);
  // Reading every byte a few times over is fine; once per slot is not.
  EXPECT_LE(c.source->bytes_read, 4 * avi.size()) << "file of " << avi.size() << " bytes";
}

// Clips whose last standard index is cut by the end of the file: every chunk that is
// there plays, as when an idx1 is cut short.
TEST(AviLimits, CutShortOpenDmlIndexIsSalvagedByScan) {
  struct Case {
    const char* name;
    IndexKind index;
    int frames;
    std::size_t cut;
  } cases[] = {
      {"OpenDML, 2 bytes cut", IndexKind::OpenDml, 3, 2},
      {"OpenDML with AVIX, 2 bytes cut", IndexKind::OpenDmlAvix, 3, 2},
      {"OpenDML, 400 frames, 300 bytes cut", IndexKind::OpenDml, 400, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviPlan s;
    StreamPlan v;
    v.format = bitmap_format(1, 1, 24, BI_RGB);
    StreamPlan a;
    a.type = "auds";
    a.format = pcm_format(1, 8000, 8);
    a.rate = 8000;
    a.sample_size = 1;
    s.streams = {v, a};
    Bytes sound;
    for (int k = 0; k < c.frames; ++k) {
      s.movi.push_back({0, "dc", bgr_pixel(std::uint32_t(k)), k % 5 == 0});
      Bytes piece{std::uint8_t(k), std::uint8_t(k + 1), std::uint8_t(k + 2)};
      s.movi.push_back({1, "wb", piece});
      sound.insert(sound.end(), piece.begin(), piece.end());
    }
    s.index = c.index;
    s.avix_from = 2;
    Bytes full = build_avi(s);
    // The cut falls inside the last standard index, the sound stream's.
    ASSERT_GT(full.size() - c.cut, rfind(full, "ix01") + 32);
    Bytes cut(full.begin(), full.end() - std::ptrdiff_t(c.cut));
    OpenedAvi f(cut);
    ASSERT_NE(f.frames, nullptr);
    ASSERT_EQ(AVIStreamLength(f.video), c.frames);
    EXPECT_EQ(dib_pixels(f.frame(c.frames - 1)), Picture{std::uint32_t(c.frames - 1)});
    ASSERT_EQ(AVIStreamLength(f.audio), LONG(sound.size()));
    Bytes got(sound.size());
    LONG bytes = 0;
    EXPECT_EQ(AVIStreamRead(f.audio, 0, LONG(sound.size()), got.data(), LONG(got.size()), &bytes, nullptr),
              AVIERR_OK);
    EXPECT_EQ(got, sound);
    // The key frames the index still named are key frames of the salvaged index.
    if (c.frames > 5) {
      Counted k(cut);
      const auto& e = k.container->streams()[0].entries;
      ASSERT_EQ(e.size(), std::size_t(c.frames));
      for (int i = 0; i < c.frames; ++i)
        EXPECT_EQ((e[std::size_t(i)].flags & avi::kKeyFrame) != 0, i % 5 == 0) << "frame " << i;
    }
  }
}

// Played straight through, forwards and backwards, a long run of dropped frames shows the
// picture before it; a pass costs time linear in the frames passed (a quadratic pass over
// this many takes hours).
TEST(AviLimits, LongRunOfDroppedFramesPlaysThrough) {
  constexpr int kDropped = 1'000'000;
  OpenedAvi a(dropped_run(kDropped));
  ASSERT_NE(a.frames, nullptr);
  ASSERT_EQ(AVIStreamLength(a.video), kDropped + 2);
  const Picture first{0x0A0B0C};
  int wrong = 0;
  for (LONG k = 0; k <= kDropped; ++k) wrong += dib_pixels(a.frame(k)) != first;
  EXPECT_EQ(dib_pixels(a.frame(kDropped + 1)), Picture{0x010203});
  for (LONG k = kDropped; k >= 0; --k) wrong += dib_pixels(a.frame(k)) != first;
  EXPECT_EQ(wrong, 0);
}

// Frames handed out are kept up to the source's budget: asked for again they read nothing
// of the file. Past the budget frames are decoded as before, and a delta frame after kept
// ones still starts from the right picture. Frames of a quarter of the budget each: a key
// frame of index 1, then deltas that each paint one more pixel of the bottom row.
TEST(AviLimits, FramesAskedForAgainAreKeptUpToTheBudget) {
  constexpr int kW = 2048;
  const int h = int(avi::kFrameCacheBytes / 3.5 / kW);
  Bytes key;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < kW; x += 255) key.insert(key.end(), {std::uint8_t(std::min(255, kW - x)), 1});
    key.insert(key.end(), {0, 0});
  }
  key.insert(key.end(), {0, 1});
  std::vector<MoviChunk> chunks{{0, "dc", key, true}};
  for (int k = 1; k <= 5; ++k)  // move right k, paint one pixel of 10 + k, end
    chunks.push_back({0, "dc", {0, 2, std::uint8_t(k), 0, 1, std::uint8_t(10 + k), 0, 1}, false});
  AviPlan plan;
  StreamPlan v;
  v.format = bitmap_format(kW, h, 8, BI_RLE8, test_palette(256));
  plan.streams = {v};
  plan.movi = std::move(chunks);
  Counted c(build_avi(plan));
  ASSERT_NE(c.container, nullptr);
  auto fs = avi::FrameSource::create(c.container, 0, nullptr);
  ASSERT_NE(fs, nullptr);
  // The bottom row's first pixels as indices (the DIB is bottom-up: its first row).
  auto bottom = [&](int k) {
    const auto* bi = static_cast<const BITMAPINFOHEADER*>(fs->get(k));
    const auto* bits = reinterpret_cast<const std::uint8_t*>(bi) + bi->biSize + 4 * bi->biClrUsed;
    return std::vector<int>(bits, bits + 7);
  };
  auto want = [](int k) {
    std::vector<int> row(7, 1);
    for (int j = 1; j <= k; ++j) row[std::size_t(j)] = 10 + j;
    return row;
  };
  auto reads_for = [&](int k) {
    const std::uint64_t before = c.source->reads;
    EXPECT_EQ(bottom(k), want(k)) << "frame " << k;
    return c.source->reads - before;
  };
  for (int k = 0; k <= 5; ++k) EXPECT_GT(reads_for(k), 0u) << k;
  // Three frames fit the budget: the first three come back without a read.
  for (int k = 0; k <= 2; ++k) EXPECT_EQ(reads_for(k), 0u) << k;
  // The canvas holds frame 5: frame 3 is decoded again from the key frame, frame 4 after it.
  EXPECT_GT(reads_for(3), 0u);
  EXPECT_GT(reads_for(4), 0u);
  EXPECT_EQ(reads_for(1), 0u);
  EXPECT_GT(reads_for(5), 0u);
}

// Stepping back over a frame among many palette changes re-applies only the changes since
// the nearest kept colour table, and shows the right colours.
TEST(AviLimits, SteppingBackAcrossPaletteChangesIsBounded) {
  constexpr int kFrames = 20'000;
  std::vector<MoviChunk> chunks;
  for (int k = 0; k < kFrames; ++k) {
    // Entry 0 becomes (k, k >> 8, 7): {first 0, count 1, flags 0}, then R, G, B, flags.
    chunks.push_back({0, "pc", {0, 1, 0, 0, std::uint8_t(k), std::uint8_t(k >> 8), 7, 0}});
    chunks.push_back({0, "dc", {0, 0, 0, 0}});
  }
  Counted c(build_avi(tiny_video(8, std::move(chunks))));
  ASSERT_NE(c.container, nullptr);
  ASSERT_EQ(c.container->streams()[0].palette_changes.size(), std::size_t(kFrames));
  auto fs = avi::FrameSource::create(c.container, 0, nullptr);
  ASSERT_NE(fs, nullptr);
  auto colour = [](int k) { return (std::uint32_t(k & 0xFF) << 16) | (std::uint32_t((k >> 8) & 0xFF) << 8) | 7u; };
  EXPECT_EQ(dib_pixels(static_cast<const BITMAPINFOHEADER*>(fs->get(kFrames - 1))), Picture{colour(kFrames - 1)});
  std::uint64_t most = 0;
  for (int k = kFrames - 2; k >= kFrames - 300; --k) {
    std::uint64_t before = c.source->reads;
    EXPECT_EQ(dib_pixels(static_cast<const BITMAPINFOHEADER*>(fs->get(k))), Picture{colour(k)}) << k;
    most = std::max(most, c.source->reads - before);
  }
  EXPECT_LE(most, 300u);  // at most one checkpoint's worth of changes and the frame
  EXPECT_EQ(dib_pixels(static_cast<const BITMAPINFOHEADER*>(fs->get(3))), Picture{colour(3)});
}

// Going forward over many palette changes, and opening a file without an index that holds
// them, read the file a window at a time, not once a change (or once a chunk): the reads
// grow with the bytes passed over, and the colours are the changes' own.
TEST(AviLimits, SteppingForwardAcrossPaletteChangesReadsTheFileInWindows) {
  constexpr int kFrames = 20'000;
  for (IndexKind index : {IndexKind::Relative, IndexKind::None}) {
    SCOPED_TRACE(index == IndexKind::None ? "no index" : "idx1");
    std::vector<MoviChunk> chunks;
    for (int k = 0; k < kFrames; ++k) {
      chunks.push_back({0, "pc", {0, 1, 0, 0, std::uint8_t(k), std::uint8_t(k >> 8), 7, 0}});
      chunks.push_back({0, "dc", {0, 0, 0, 0}});
    }
    const Bytes avi = build_avi(tiny_video(8, std::move(chunks), index));
    const std::uint64_t windows = avi.size() / (64 << 10) + 1;
    Counted c(avi);
    ASSERT_NE(c.container, nullptr);
    ASSERT_EQ(c.container->streams()[0].palette_changes.size(), std::size_t(kFrames));
    EXPECT_LE(c.source->reads, 2 * windows + 64) << "opening";
    auto fs = avi::FrameSource::create(c.container, 0, nullptr);
    ASSERT_NE(fs, nullptr);
    auto colour = [](int k) { return (std::uint32_t(k & 0xFF) << 16) | (std::uint32_t((k >> 8) & 0xFF) << 8) | 7u; };
    const std::uint64_t before = c.source->reads;
    EXPECT_EQ(dib_pixels(static_cast<const BITMAPINFOHEADER*>(fs->get(kFrames - 1))), Picture{colour(kFrames - 1)});
    EXPECT_LE(c.source->reads - before, windows + 2);
    EXPECT_EQ(dib_pixels(static_cast<const BITMAPINFOHEADER*>(fs->get(kFrames / 2))), Picture{colour(kFrames / 2)});
  }
}

// Palette changes and index entries share one budget: a file of nothing but palette
// changes cannot hold more than the budget's worth of them and frames together.
TEST(AviLimits, PaletteChangesCountAgainstTheEntryBudget) {
  AviPlan s = tiny_video(8, {{0, "dc", {1, 0, 0, 0}}}, IndexKind::None);
  Bytes b = build_avi(s);
  // kMaxEntries empty palette changes, then one more frame, appended to 'movi'.
  const std::size_t movi = find(b, "movi");
  Bytes extra;
  extra.reserve(avi::kMaxEntries * 8 + 12);
  const Bytes pc = {'0', '0', 'p', 'c', 0, 0, 0, 0};
  for (std::size_t k = 0; k < avi::kMaxEntries; ++k) extra.insert(extra.end(), pc.begin(), pc.end());
  const Bytes frame = {'0', '0', 'd', 'c', 4, 0, 0, 0, 2, 0, 0, 0};
  extra.insert(extra.end(), frame.begin(), frame.end());
  b.insert(b.end(), extra.begin(), extra.end());
  put32(b, movi - 4, std::uint32_t(b.size() - movi));
  put32(b, 4, std::uint32_t(b.size() - 8));
  Counted c(std::move(b));
  ASSERT_NE(c.container, nullptr);
  const avi::Stream& v = c.container->streams()[0];
  EXPECT_LE(v.entries.size() + v.palette_changes.size(), avi::kMaxEntries);
  EXPECT_GE(v.entries.size(), 1u);
}

TEST(AviLimits, FramesOnlyInsideTheReportedRange) {
  std::vector<MoviChunk> chunks;
  for (int k = 0; k < 3; ++k) chunks.push_back({0, "dc", bgr_pixel(std::uint32_t(k + 1))});
  AviPlan s = tiny_video(24, chunks);
  s.streams[0].start = 0x7FFFFFFE;  // leaves room for one position below 2^31
  OpenedAvi a(build_avi(s));
  ASSERT_NE(a.frames, nullptr);
  const LONG start = AVIStreamStart(a.video), length = AVIStreamLength(a.video);
  EXPECT_EQ(start, 0x7FFFFFFE);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(dib_pixels(a.frame(start)), Picture{1});
  EXPECT_EQ(a.frame(start + length), nullptr);
  EXPECT_EQ(a.frame(start - 1), nullptr);
}

// Files ffmpeg plays whole although a size in them is wrong: each still gives the whole
// clip of three frames.
TEST(AviLimits, WrongSizesStillGiveTheClip) {
  std::vector<MoviChunk> chunks;
  for (int k = 0; k < 3; ++k) chunks.push_back({0, "dc", bgr_pixel(std::uint32_t(k + 1) * 0x010101)});
  const Bytes good = build_avi(tiny_video(24, chunks));
  const Bytes no_index = build_avi(tiny_video(24, chunks, IndexKind::None));
  struct Case {
    std::string name;
    Bytes avi;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, const Bytes& base, auto edit) {
    Bytes b = base;
    edit(b);
    cases.push_back({name, b});
  };
  with("hdrl size 0xFFFFFFFF", good, [&](Bytes& b) { put32(b, find(b, "hdrl") - 4, 0xFFFFFFFF); });
  with("hdrl size 0xFFFFFFFF, no index", no_index,
       [&](Bytes& b) { put32(b, find(b, "hdrl") - 4, 0xFFFFFFFF); });
  with("movi size 2", good, [&](Bytes& b) { put32(b, find(b, "movi") - 4, 2); });
  with("movi size 2, no index", no_index, [&](Bytes& b) { put32(b, find(b, "movi") - 4, 2); });
  with("RIFF size 4", good, [](Bytes& b) { put32(b, 4, 4); });
  with("RIFF size 4, no index", no_index, [](Bytes& b) { put32(b, 4, 4); });
  with("RIFF size 2000", good, [&](Bytes& b) {
    // A JUNK chunk after 'hdrl' puts the frames beyond byte 2008.
    std::size_t at = find(b, "movi") - 8;
    RiffWriter junk;
    junk.chunk(fcc("JUNK"), Bytes(2100, 0));
    b.insert(b.begin() + std::ptrdiff_t(at), junk.b.begin(), junk.b.end());
    put32(b, 4, 2000);
  });
  for (int depth : {8, 9, 40}) {
    // Every frame inside 'rec ' lists nested `depth` deep.
    Bytes b = no_index;
    const std::size_t movi = find(b, "movi");
    std::size_t end = b.size();
    Bytes inner(b.begin() + std::ptrdiff_t(movi + 4), b.begin() + std::ptrdiff_t(end));
    for (int d = 0; d < depth; ++d) {
      RiffWriter l;
      std::size_t at = l.open("LIST", "rec ");
      l.bytes(inner);
      l.close(at);
      inner = l.b;
    }
    b.resize(movi + 4);
    b.insert(b.end(), inner.begin(), inner.end());
    put32(b, movi - 4, std::uint32_t(b.size() - movi));
    put32(b, 4, std::uint32_t(b.size() - 8));
    cases.push_back({"rec lists nested " + std::to_string(depth) + " deep", b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedAvi a(c.avi);
    ASSERT_NE(a.frames, nullptr);
    EXPECT_EQ(AVIStreamLength(a.video), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(dib_pixels(a.frame(k)), Picture{std::uint32_t(k + 1) * 0x010101}) << k;
  }
}

// A frame may take 64 MB at 32 bits a pixel: a tiny RLE8 clip declaring 32768 x 4096
// pixels, or one pixel more than 4096 x 4096, gets no frame source; 4096 x 4096 plays.
TEST(AviLimits, FramesBeyondTheMemoryBudgetAreRefused) {
  struct Case {
    int w, h;
    bool shown;
  } cases[] = {{32768, 4096, false}, {4097, 4096, false}, {4096, 4097, false}, {4096, 4096, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    AviPlan s;
    StreamPlan v;
    v.format = bitmap_format(c.w, c.h, 8, BI_RLE8, std::vector<RGBQUAD>(256));
    s.streams = {v};
    s.movi = {{0, "dc", {0, 1}, true}};
    OpenedAvi a(build_avi(s));
    ASSERT_NE(a.video, nullptr);
    EXPECT_EQ(a.frames != nullptr, c.shown);
    if (c.shown) {
      EXPECT_NE(a.frame(0), nullptr);
    }
  }
}

TEST(AviLimits, WidestPictureIsReportedWhole) {
  Bytes row(32768 * 3, 0x40);
  AviPlan s;
  StreamPlan v;
  v.format = bitmap_format(32768, 1, 24, BI_RGB);
  s.streams = {v};
  s.movi = {{0, "dc", row}};
  OpenedAvi a(build_avi(s));
  ASSERT_NE(a.frames, nullptr);
  AVISTREAMINFOA i = a.info(a.video);
  EXPECT_EQ(i.rcFrame.right, 32768);
  EXPECT_EQ(i.rcFrame.bottom, 1);
  const BITMAPINFOHEADER* f = a.frame(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->biWidth, 32768);
}

}  // namespace
}  // namespace quba::test

namespace quba::test {
namespace {

// A FourCC no decoder knows gives no frame source, and a sound tag no decoder knows stays
// as it is stored, as before any codec was added.
TEST(AviCodecs, UnknownFormatsKeepTheirStoredForm) {
  AviPlan s;
  StreamPlan v;
  v.format = bitmap_format(4, 4, 24, fcc("ZQ9X"));
  StreamPlan a;
  a.type = "auds";
  a.format = pcm_format(1, 8000, 8);
  a.format[0] = 0x34;  // a tag no decoder knows
  a.format[1] = 0x12;
  a.rate = 8000;
  a.sample_size = 1;
  s.streams = {v, a};
  s.movi = {{0, "dc", Bytes(48, 1)}, {1, "wb", Bytes{1, 2, 3}}};
  OpenedAvi o(build_avi(s));
  ASSERT_NE(o.video, nullptr);
  EXPECT_EQ(o.frames, nullptr);
  ASSERT_NE(o.audio, nullptr);
  WAVEFORMATEX w{};
  LONG size = sizeof w;
  AVIStreamReadFormat(o.audio, 0, &w, &size);
  EXPECT_EQ(w.wFormatTag, 0x1234);
  EXPECT_EQ(AVIStreamLength(o.audio), 3);
}

// Compressed frames that do not decode are nil frames, not garbage pictures.
TEST(AviCodecs, DamagedCompressedFramesAreNil) {
  AviPlan s;
  StreamPlan v;
  v.format = bitmap_format(8, 8, 24, fcc("MJPG"));
  s.streams = {v};
  s.movi = {{0, "dc", Bytes(40, 0x5A)}, {0, "dc", Bytes{0xFF, 0xD8, 0xFF}}};
  OpenedAvi o(build_avi(s));
  ASSERT_NE(o.frames, nullptr);
  EXPECT_EQ(o.frame(0), nullptr);
  EXPECT_EQ(o.frame(1), nullptr);
}

}  // namespace
}  // namespace quba::test
