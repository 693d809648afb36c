// Frames as packed DIBs: every uncompressed depth in both row orders, requested output
// formats, RLE8 and RLE4 painting rules, delta frames with seeking, dropped frames and
// palette changes.
#include <gtest/gtest.h>

#include "avi_test_util.h"

namespace quba::test {
namespace {

// Builds small AVI files in memory, asks for their frames and compares the returned DIBs with
// pictures written out by hand. video_clip makes the plan for a single video stream from a format,
// a chunk list and an index kind; build_avi turns it into bytes, and OpenedAvi opens them along
// with a frame source. Pictures are then read back as colours by dib_pixels or as palette indices
// by indices_of, both top row first. Frame sources keep state between calls, so several tests ask
// for frames out of order to check that the answer depends on the position alone.
AviPlan video_clip(Bytes format, std::vector<MoviChunk> chunks, IndexKind index = IndexKind::Relative) {
  AviPlan s;
  StreamPlan v;
  v.format = std::move(format);
  s.streams = {v};
  s.movi = std::move(chunks);
  s.index = index;
  return s;
}

// --- uncompressed -----------------------------------------------------------------------

// Packs one row of values (indices, 5-5-5 words or 0xRRGGBB) at the given depth, padded.
Bytes pack_row(int bits, const std::vector<std::uint32_t>& v) {
  Bytes r;
  if (bits < 8) {
    r.assign((v.size() * std::size_t(bits) + 7) / 8, 0);
    for (std::size_t x = 0; x < v.size(); ++x) {
      std::size_t bit = x * std::size_t(bits);
      // The leftmost pixel takes the highest bits: 1, 0, 1 at one bit gives 0xA0, and 15, 3, 9 at
      // four bits gives 0xF3 0x90.
      r[bit / 8] |= std::uint8_t(v[x] << (8 - bits - bit % 8));
    }
  } else {
    // Low byte first, so 0x102030 is stored as 30 20 10, the blue, green, red order of a DIB. The
    // row padding below is 0xCC rather than 0, so padding mistaken for pixels shows up in the
    // picture.
    for (std::uint32_t p : v) {
      if (bits == 8) r.push_back(std::uint8_t(p));
      if (bits == 16) { r.push_back(std::uint8_t(p)); r.push_back(std::uint8_t(p >> 8)); }
      if (bits >= 24) { r.push_back(std::uint8_t(p)); r.push_back(std::uint8_t(p >> 8)); r.push_back(std::uint8_t(p >> 16)); }
      if (bits == 32) r.push_back(0xA5);  // the unused byte must not matter
    }
  }
  while (r.size() % 4) r.push_back(0xCC);
  return r;
}

// Repeats the top bits of each 5-bit part below it, so 31 becomes 255 and not 248. For example,
// 0x1234 holds 4, 17, 20 and becomes 0x218CA5.
std::uint32_t expand555(std::uint32_t v) {
  auto e = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
  return (e((v >> 10) & 31) << 16) | (e((v >> 5) & 31) << 8) | e(v & 31);
}

TEST(AviDecodeRaw, EveryDepthAndRowOrder) {
  // A 3 x 2 picture (odd width: every depth pads its rows), top row first.
  const std::vector<std::vector<std::uint32_t>> idx = {{1, 0, 1}, {0, 1, 1}};
  const std::vector<std::vector<std::uint32_t>> idx4 = {{15, 3, 9}, {0, 7, 12}};
  const std::vector<std::vector<std::uint32_t>> idx8 = {{200, 3, 99}, {0, 255, 12}};
  const std::vector<std::vector<std::uint32_t>> w555 = {{0x7FFF, 0x001F, 0x03E0}, {0x7C00, 0x1234, 0x0000}};
  const std::vector<std::vector<std::uint32_t>> rgb = {{0x102030, 0xFFFFFF, 0x000001}, {0xABCDEF, 0x800000, 0x00FF00}};
  struct Case {
    int bits;
    const std::vector<std::vector<std::uint32_t>>* values;
    int palette;
  } cases[] = {{1, &idx, 2}, {4, &idx4, 16}, {8, &idx8, 256}, {16, &w555, 0}, {24, &rgb, 0}, {32, &rgb, 0}};
  for (const Case& c : cases) {
    for (bool top_down : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, " << (top_down ? "top-down" : "bottom-up"));
      const auto& v = *c.values;
      Bytes frame;
      for (int r = 0; r < 2; ++r) {
        // The rows in v run from the top, so a bottom-up frame stores row 1 first.
        Bytes row = pack_row(c.bits, v[std::size_t(top_down ? r : 1 - r)]);
        frame.insert(frame.end(), row.begin(), row.end());
      }
      Picture want;
      for (const auto& row : v)
        for (std::uint32_t p : row)
          want.push_back(c.palette ? palette_rgb(int(p)) : c.bits == 16 ? expand555(p) : p);
      OpenedAvi a(build_avi(video_clip(
          bitmap_format(3, top_down ? -2 : 2, c.bits, BI_RGB, test_palette(c.palette)), {{0, "db", frame}})));
      const BITMAPINFOHEADER* bi = a.frame(0);
      ASSERT_NE(bi, nullptr);
      EXPECT_EQ(bi->biSize, 40u);
      EXPECT_EQ(bi->biWidth, 3);
      // The height is positive for both source orders: without a requested format the output is
      // bottom-up.
      EXPECT_EQ(bi->biHeight, 2);
      EXPECT_EQ(bi->biCompression, BI_RGB);
      // Sources of up to 8 bits come out as 8-bit with a full 256-entry table, even when the
      // file's palette has 2 or 16 entries. The 16, 24 and 32-bit ones come out as 24-bit.
      EXPECT_EQ(bi->biBitCount, c.palette ? 8 : 24);
      EXPECT_EQ(bi->biClrUsed, c.palette ? 256u : 0u);
      // Three pixels take 3 bytes padded to 4 at 8 bits, and 9 padded to 12 at 24 bits, times two
      // rows.
      EXPECT_EQ(bi->biSizeImage, (c.palette ? 4u : 12u) * 2);
      EXPECT_EQ(dib_pixels(bi), want);
    }
  }
}

TEST(AviDecodeRaw, RequestedFormats) {
  Bytes frame = {1, 2, 3, 0, 4, 5, 6, 0};  // bottom row 1 2 3, top row 4 5 6
  Bytes avi = build_avi(video_clip(bitmap_format(3, 2, 8, BI_RGB, test_palette(256)), {{0, "db", frame}}));
  Picture want = {palette_rgb(4), palette_rgb(5), palette_rgb(6), palette_rgb(1), palette_rgb(2), palette_rgb(3)};
  struct Case {
    int bits;
    LONG width, height;
    DWORD compression;
    bool served;
  } cases[] = {
      {24, 3, 2, BI_RGB, true},  {32, 3, -2, BI_RGB, true}, {24, 0, 0, BI_RGB, true},
      {8, 3, 2, BI_RGB, true},   {16, 3, 2, BI_RGB, false}, {24, 4, 2, BI_RGB, false},
      {8, 3, 2, BI_RLE8, false}, {8, 3, -2, BI_RGB, false},
  };
  // A width and height of 0 ask for the picture's own size. A negative height is served at 32 bits
  // but refused at 8, and a size other than the stream's is refused because frames are not scaled.
  // A refusal shows as a null frame source when it is opened.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height);
    BITMAPINFOHEADER wanted{};
    wanted.biSize = 40;
    wanted.biWidth = c.width;
    wanted.biHeight = c.height;
    wanted.biBitCount = WORD(c.bits);
    wanted.biCompression = c.compression;
    OpenedAvi a(avi, &wanted);
    EXPECT_EQ(a.frames != nullptr, c.served);
    if (!a.frames) continue;
    const BITMAPINFOHEADER* bi = a.frame(0);
    ASSERT_NE(bi, nullptr);
    EXPECT_EQ(bi->biBitCount, c.bits);
    EXPECT_EQ(bi->biHeight, c.height < 0 ? -2 : 2);
    EXPECT_EQ(dib_pixels(bi), want);
  }
}

TEST(AviDecodeRaw, ShortUnpaddedAndDroppedFrames) {
  Bytes padded = {1, 2, 3, 0, 4, 5, 6, 0};
  // Six bytes are two rows of three without padding, which is accepted. The five bytes of
  // short_frame cannot fill the picture in either layout.
  Bytes tight = {7, 8, 9, 10, 11, 12};
  Bytes short_frame = {1, 2, 3, 4, 5};
  AviPlan s = video_clip(bitmap_format(3, 2, 8, BI_RGB, test_palette(256)),
                         {{0, "db", {}}, {0, "db", padded}, {0, "db", {}}, {0, "db", tight}, {0, "db", short_frame}});
  OpenedAvi a(build_avi(s));
  // Empty chunks count as frames, so positions stay in step with the chunk list.
  ASSERT_EQ(AVIStreamLength(a.video), 5);
  EXPECT_EQ(a.frame(0), nullptr);  // dropped before anything was shown
  Picture first = {palette_rgb(4), palette_rgb(5), palette_rgb(6), palette_rgb(1), palette_rgb(2), palette_rgb(3)};
  EXPECT_EQ(dib_pixels(a.frame(1)), first);
  EXPECT_EQ(dib_pixels(a.frame(2)), first);  // dropped: the picture stays
  EXPECT_EQ(dib_pixels(a.frame(3)),
            (Picture{palette_rgb(10), palette_rgb(11), palette_rgb(12), palette_rgb(7), palette_rgb(8), palette_rgb(9)}));
  EXPECT_EQ(a.frame(4), nullptr);  // too short for the picture
  // Going back after the failed frame must still give the picture of frame 1, not that of frame 3
  // or a half-painted one.
  EXPECT_EQ(dib_pixels(a.frame(2)), first);
}

// --- RLE ---------------------------------------------------------------------------------

// Palette indices of the picture, top row first.
std::vector<int> indices_of(const BITMAPINFOHEADER* bi) {
  // Works only for a bottom-up 8-bit DIB; with a negative height the loop would not run and the
  // result would be empty. Comparing indices rather than colours keeps the RLE tests independent
  // of the palette.
  std::vector<int> out;
  if (!bi) return out;
  const std::uint8_t* bits = reinterpret_cast<const std::uint8_t*>(bi) + bi->biSize + 4 * bi->biClrUsed;
  std::size_t stride = std::size_t((bi->biWidth * 8 + 31) / 32 * 4);
  for (int y = bi->biHeight - 1; y >= 0; --y)
    for (int x = 0; x < bi->biWidth; ++x) out.push_back(bits[std::size_t(y) * stride + std::size_t(x)]);
  return out;
}

// Pixels that the data does not paint are expected to be 0, since each case is the first frame of
// its own file.
struct RleCase {
  const char* name;
  Bytes data;
  std::vector<int> want;  // top row first
};

void run_rle_cases(DWORD compression, int bits, int w, int h, const std::vector<RleCase>& cases) {
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedAvi a(build_avi(video_clip(bitmap_format(w, h, bits, compression, test_palette(1 << bits)), {{0, "dc", c.data}})));
    ASSERT_NE(a.frames, nullptr);
    EXPECT_EQ(indices_of(a.frame(0)), c.want);
  }
}

// Painting starts at the bottom left, so the first row in the data is the last one in want. In the
// odd literal case the values 1, 2, 3 are followed by a pad byte; if it were not skipped, the next
// pair would read as 0, 1, end of bitmap, and the 9 would be lost. A clipped literal must likewise
// consume all its bytes, or the codes after it would be read out of step.
TEST(AviDecodeRle8, PaintingRules) {
  run_rle_cases(BI_RLE8, 8, 4, 3, {
      {"runs and end of line", {3, 5, 0, 0, 4, 6, 0, 1}, {0, 0, 0, 0, 6, 6, 6, 6, 5, 5, 5, 0}},
      {"odd literal is padded", {0, 3, 1, 2, 3, 0, 1, 9, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 9}},
      {"delta moves right and up", {0, 2, 1, 1, 2, 7, 0, 1}, {0, 0, 0, 0, 0, 7, 7, 0, 0, 0, 0, 0}},
      {"run past the right edge is clipped", {6, 4, 0, 0, 1, 8, 0, 1}, {0, 0, 0, 0, 8, 0, 0, 0, 4, 4, 4, 4}},
      {"literal past the right edge is clipped", {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 1, 9},
       {0, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3, 4}},
      {"end of bitmap stops", {2, 3, 0, 1, 2, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0}},
      {"truncated literal paints what is there", {0, 6, 1, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0}},
      {"truncated delta", {1, 1, 0, 2, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"moving above the top stops", {0, 2, 0, 5, 1, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"rows beyond the top are ignored", {0, 0, 0, 0, 0, 0, 4, 1, 0, 0, 4, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no end marker", {2, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
      {"a lone byte", {5}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  });
}

TEST(AviDecodeRle8, CompressionSpellings) {
  for (DWORD c : {BI_RLE8, mmioFOURCC('m', 'r', 'l', 'e'), mmioFOURCC('R', 'L', 'E', '8')})
    run_rle_cases(c, 8, 4, 3, {{"one run", {3, 5, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 0}}});
  // A top-down RLE bitmap does not exist.
  OpenedAvi a(build_avi(video_clip(bitmap_format(4, -3, 8, BI_RLE8, test_palette(256)), {{0, "dc", {3, 5}}})));
  // The refusal comes when the frame source is opened, not at the first frame.
  EXPECT_EQ(a.frames, nullptr);
}

// Each byte holds two pixels, high nibble first, so a literal of n pixels takes (n + 1) / 2 bytes,
// padded to an even number. Five pixels take three bytes and a pad, while four take two and none.
// In the delta case the position moves to x 2 on the top row, and the line end then leaves the
// picture, so 0xCC paints nothing.
TEST(AviDecodeRle4, PaintingRules) {
  run_rle_cases(BI_RLE4, 4, 6, 2, {
      {"run alternates nibbles", {5, 0x12, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 2, 1, 2, 1, 0}},
      {"odd literal of three bytes is padded", {0, 5, 0x34, 0x56, 0x70, 0, 2, 0x88},
       {0, 0, 0, 0, 0, 0, 3, 4, 5, 6, 7, 8}},
      {"literal of two bytes needs no pad", {0, 4, 0x12, 0x34, 1, 0x50}, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0}},
      {"delta and end of line", {0, 2, 2, 1, 2, 0xAB, 0, 0, 1, 0xCC}, {0, 0, 10, 11, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"run past the edge is clipped", {9, 0x9F, 0, 0, 1, 0x10}, {1, 0, 0, 0, 0, 0, 9, 15, 9, 15, 9, 15}},
      {"truncated literal", {0, 8, 0xDE}, {0, 0, 0, 0, 0, 0, 13, 14, 0, 0, 0, 0}},
  });
}

// Key frame 0 fills with 1; delta 1 paints one pixel 9; frame 2 is dropped; key frame 3
// fills with 2; delta 4 paints two pixels 7.
std::vector<MoviChunk> delta_chunks() {
  // The last field marks the key frames. Delta 1 moves one right and one up before it paints,
  // which is index 5 in the top-first pictures below.
  return {
      {0, "dc", {4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1}, true},
      {0, "dc", {0, 2, 1, 1, 1, 9, 0, 1}, false},
      {0, "dc", {}, false},
      {0, "dc", {4, 2, 0, 0, 4, 2, 0, 0, 4, 2, 0, 1}, true},
      {0, "dc", {2, 7, 0, 1}, false},
  };
}
// Frame 4 shows no trace of the 9, as key frame 3 repaints every pixel.
const std::vector<int> kDeltaWant[5] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 9, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 9, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 7, 7, 2, 2},
};

TEST(AviDecodeRle8, DeltaFramesInAnyOrder) {
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4}, {2}, {4, 1}, {1, 4}, {4, 0, 4, 3, 2, 2}, {3, 4, 1, 0}};
  for (IndexKind index : {IndexKind::Relative, IndexKind::None, IndexKind::OpenDml}) {
    Bytes avi = build_avi(video_clip(bitmap_format(4, 3, 8, BI_RLE8, test_palette(256)), delta_chunks(), index));
    for (const auto& order : orders) {
      OpenedAvi a(avi);  // a fresh frame source for every order
      ASSERT_NE(a.frames, nullptr);
      // A delta frame paints only a few pixels, so the rest must come from the right predecessor.
      // Going from 4 back to 1 has to start again from key frame 0, since the picture at hand is
      // filled with 2; asking for 2 first needs frames 0 and 1 decoded before it.
      for (int k : order) {
        SCOPED_TRACE(testing::Message() << "index " << int(index) << ", frame " << k);
        EXPECT_EQ(indices_of(a.frame(k)), kDeltaWant[k]);
      }
    }
  }
}

// A delta frame of one run or literal of every short length over a key frame of 1s: exactly
// its pixels change, the ones beside it keep the picture before.
TEST(AviDecodeRle8, ShortRunsAndLiteralsPaintExactlyTheirPixels) {
  // The longest delta covers pixels 2 to 36, which leaves two untouched pixels before it and at
  // least one after it to reveal overpainting.
  constexpr int kW = 38;
  for (int n = 1; n <= 35; ++n)
    for (bool literal : {false, true}) {
      // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and delta, so a
      // literal has at least three pixels.
      if (literal && n < 3) continue;
      SCOPED_TRACE(testing::Message() << (literal ? "literal " : "run ") << n);
      Bytes delta = {0, 2, 2, 0};  // two pixels right
      std::vector<int> want(kW, 1);
      if (literal) {
        delta.push_back(0);
        delta.push_back(std::uint8_t(n));
        // The values differ from pixel to pixel, so a literal copied with an offset is noticed
        // too.
        for (int k = 0; k < n; ++k) delta.push_back(std::uint8_t(10 + k));
        if (n % 2) delta.push_back(0);
        for (int k = 0; k < n; ++k) want[std::size_t(2 + k)] = 10 + k;
      } else {
        delta.insert(delta.end(), {std::uint8_t(n), 5});
        for (int k = 0; k < n; ++k) want[std::size_t(2 + k)] = 5;
      }
      delta.insert(delta.end(), {0, 1});
      OpenedAvi a(build_avi(video_clip(bitmap_format(kW, 1, 8, BI_RLE8, test_palette(256)),
                                       {{0, "dc", {kW, 1, 0, 1}, true}, {0, "dc", delta, false}})));
      ASSERT_NE(a.frames, nullptr);
      EXPECT_EQ(indices_of(a.frame(1)), want);
    }
}

// --- palette changes -----------------------------------------------------------------------

TEST(AviDecodePalette, ChangesApplyFromTheirFrameOn) {
  Bytes frame = {1, 2, 0, 0};  // 2 x 1: indices 1 and 2
  // The first byte is the first entry to change and the second is the number of entries; two flag
  // bytes follow, then four bytes per entry. Here entries 1 and 2 become 0x0A141E and 0x28323C.
  Bytes pc1 = {1, 2, 0, 0, 10, 20, 30, 0, 40, 50, 60, 0};  // R, G, B order
  Bytes pc2 = {2, 1, 0, 0, 70, 80, 90, 0};
  std::vector<MoviChunk> chunks = {
      {0, "db", frame}, {0, "pc", pc1}, {0, "db", frame}, {0, "pc", pc2}, {0, "db", frame}};
  // The second change touches entry 2 alone, so entry 1 keeps the colour from the first change.
  const Picture want[3] = {{palette_rgb(1), palette_rgb(2)},
                           {0x0A141E, 0x28323C},
                           {0x0A141E, 0x46505A}};
  struct Case {
    IndexKind index;
    DWORD flags;
  } cases[] = {{IndexKind::Relative, 0}, {IndexKind::None, 0}, {IndexKind::OpenDml, 0x10000}};
  for (const Case& c : cases) {
    AviPlan s = video_clip(bitmap_format(2, 1, 8, BI_RGB, test_palette(256)), chunks, c.index);
    s.streams[0].flags = c.flags;
    OpenedAvi a(build_avi(s));
    // Palette chunks are not frames: five chunks give three frames and two format changes.
    ASSERT_EQ(AVIStreamLength(a.video), 3);
    EXPECT_EQ(a.info(a.video).dwFormatChangeCount, 2u);
    // Going from frame 2 back to 0 must bring back the stream's own palette, and going back to 1
    // must undo only the second change.
    for (int k : {0, 1, 2, 0, 2, 1}) {
      SCOPED_TRACE(testing::Message() << "index " << int(c.index) << ", frame " << k);
      EXPECT_EQ(dib_pixels(a.frame(k)), want[k]);
    }
  }
}

TEST(AviDecodePalette, ShortAndOversizedChanges) {
  Bytes frame = {0, 255, 0, 0};
  // 256 entries announced from entry 255 (only one fits the table), then cut short.
  Bytes pc = {255, 0, 0, 0, 1, 2, 3, 0, 4, 5};
  OpenedAvi a(build_avi(video_clip(bitmap_format(2, 1, 8, BI_RGB, test_palette(256)),
                                   {{0, "pc", pc}, {0, "db", frame}})));
  // Entry 0 keeps its colour, so the surplus entries do not wrap round to the start of the table.
  // The change precedes the first frame and already applies to it.
  EXPECT_EQ(dib_pixels(a.frame(0)), (Picture{palette_rgb(0), 0x010203}));
}

}  // namespace
}  // namespace quba::test
