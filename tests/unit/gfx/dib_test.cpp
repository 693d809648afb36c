// StretchDIBits and the DIB drawing library: every bit depth, both row orders, row padding,
// the bottom-up source origin, refusals, and halftone scaling.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gfx_fixture.h"
#include "system/gfx/gdi_internal.h"

namespace quba {
namespace {

using test::MemDC;

// Draws small pictures built in memory and compares the target pixel by pixel. One index grid
// serves both sides: make_dib encodes it into header, table and rows, and expected looks up the
// colour the same cell must have after the draw, so the two have to change together. Targets start
// with a known fill, which makes a stray write visible. Two tests use other pictures: grey levels
// with known averages, and a palette frame for the keyed draw.
constexpr int W = 5, H = 3;  // odd width: every depth pads its rows
const int kGrid[H][W] = {{0, 1, 2, 3, 0}, {1, 2, 3, 0, 1}, {3, 3, 0, 1, 2}};
// Components 0, 66, 132 and 255 survive 5-bit fields exactly (8 -> 66, 16 -> 132, 31 -> 255).
const COLORREF kColours[4] = {RGB(255, 0, 0), RGB(0, 132, 255), RGB(66, 66, 0),
                              RGB(255, 255, 255)};
// The 565 case needs its own colours because green has six bits there. Components of 0 and 255 are
// all zeros or all ones in either field width, so they survive both.
const COLORREF kPure[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};

// Keeps header, table and rows in one buffer. bits_at is the offset of the first stored row and
// also the size of everything before it, so the tests pass it as the size of the info block.
// Pointers from info() and bits() go stale if data is resized.
struct PackedDib {
  std::vector<BYTE> data;
  std::size_t bits_at = 0;
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(data.data()); }
  const BYTE* bits() const { return data.data() + bits_at; }
  std::size_t bits_size() const { return data.size() - bits_at; }
  BITMAPINFOHEADER& header() { return *reinterpret_cast<BITMAPINFOHEADER*>(data.data()); }
};

// A 1-bit picture keeps only the low bit of the grid index, so 0, 1, 2, 3 become 0, 1, 0, 1.
// make_dib masks in the same way.
COLORREF expected(int bpp, bool bitfields, int x, int y) {
  const int i = bpp == 1 ? (kGrid[y][x] & 1) : kGrid[y][x];
  return bitfields ? kPure[i] : kColours[i];
}

// Encodes the test grid as a packed DIB: header, colour table (or bit masks), rows.
PackedDib make_dib(int bpp, bool top_down, bool bitfields565 = false) {
  const COLORREF* colours = bitfields565 ? kPure : kColours;
  const int entries = bpp <= 8 ? (bpp == 1 ? 2 : 4) : 0;
  // Rows are rounded up to whole 32-bit units. At 24 bits a row has 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes hold 15 bytes of pixels.
  const std::size_t stride = ((std::size_t(W) * bpp + 31) / 32) * 4;
  PackedDib d;
  d.bits_at = sizeof(BITMAPINFOHEADER) + 4 * std::size_t(entries) + (bitfields565 ? 12 : 0);
  d.data.assign(d.bits_at + stride * H, 0xEE);  // padding bytes are garbage on purpose
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = W;
  h.biHeight = top_down ? -H : H;
  h.biPlanes = 1;
  h.biBitCount = WORD(bpp);
  h.biCompression = bitfields565 ? BI_BITFIELDS : BI_RGB;
  h.biClrUsed = DWORD(entries);
  std::memcpy(d.data.data(), &h, sizeof h);
  BYTE* table = d.data.data() + sizeof h;
  if (bitfields565) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(table, masks, 12);
  }
  for (int i = 0; i < entries; ++i) {
    table[4 * i] = GetBValue(colours[i]);
    table[4 * i + 1] = GetGValue(colours[i]);
    table[4 * i + 2] = GetRValue(colours[i]);
    table[4 * i + 3] = 0;
  }
  for (int y = 0; y < H; ++y) {
    // Grid row 0 is the top of the picture. In a bottom-up DIB it is stored last, at 2 * stride,
    // and grid row 2 comes first.
    BYTE* row = d.data.data() + d.bits_at + std::size_t(top_down ? y : H - 1 - y) * stride;
    // Clears just the bytes that carry pixels and leaves the garbage in the padding. The 1-bit and
    // 4-bit cases below OR into these bytes and would otherwise pick up bits of 0xEE.
    std::memset(row, 0, (std::size_t(W) * bpp + 7) / 8);
    for (int x = 0; x < W; ++x) {
      const int idx = bpp == 1 ? (kGrid[y][x] & 1) : kGrid[y][x];
      const COLORREF c = colours[idx];
      switch (bpp) {
        // The leftmost pixel is the highest bit: grid row 0 gives 0, 1, 0, 1, 0, stored as 0x50.
        case 1: row[x / 8] |= BYTE(idx << (7 - x % 8)); break;
        case 4: row[x / 2] |= BYTE(x % 2 ? idx : idx << 4); break;
        case 8: row[x] = BYTE(idx); break;
        case 16: {
          // Without masks each component has five bits and the top bit is unused: RGB(0, 132, 255)
          // becomes 16 << 5 | 31 = 0x21F. In 565 pure green becomes 63 << 5 = 0x7E0, the second
          // mask.
          const unsigned v = bitfields565 ? ((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) |
                                                (GetBValue(c) >> 3)
                                          : ((GetRValue(c) >> 3) << 10) | ((GetGValue(c) >> 3) << 5) |
                                                (GetBValue(c) >> 3);
          row[2 * x] = BYTE(v);
          row[2 * x + 1] = BYTE(v >> 8);
          break;
        }
        case 24:
        case 32: {
          BYTE* q = row + std::size_t(x) * std::size_t(bpp / 8);
          q[0] = GetBValue(c);
          q[1] = GetGValue(c);
          q[2] = GetRValue(c);
          if (bpp == 32) q[3] = 0;
          break;
        }
      }
    }
  }
  return d;
}

struct DepthCase {
  int bpp;
  bool top_down;
  bool bitfields;
};

// Fourteen pictures, six depths in two row orders plus 565 in both, are drawn in two modes. The 5
// x 3 picture goes to (1, 2) of an 8 x 8 target, which leaves untouched pixels on all four sides
// to catch a shifted or oversized draw.
TEST(GdiDib, EveryDepthAndRowOrderDrawsPixelForPixel) {
  std::vector<DepthCase> cases;
  for (int bpp : {1, 4, 8, 16, 24, 32})
    for (bool td : {false, true}) cases.push_back({bpp, td, false});
  cases.push_back({16, false, true});
  cases.push_back({16, true, true});
  for (const auto& c : cases) {
    for (int mode : {COLORONCOLOR, HALFTONE}) {  // an unscaled draw is exact in both
      SCOPED_TRACE(testing::Message() << c.bpp << " bit, " << (c.top_down ? "top-down" : "bottom-up")
                                      << (c.bitfields ? ", 565" : "") << ", mode " << mode);
      PackedDib d = make_dib(c.bpp, c.top_down, c.bitfields);
      MemDC dst(8, 8, RGB(7, 7, 7));
      SetStretchBltMode(dst.dc, mode);
      EXPECT_EQ(StretchDIBits(dst.dc, 1, 2, W, H, 0, 0, W, H, d.bits(), d.info(), DIB_RGB_COLORS,
                              SRCCOPY),
                H);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const bool inside = x >= 1 && x < 1 + W && y >= 2 && y < 2 + H;
          EXPECT_EQ(dst.at(x, y), inside ? expected(c.bpp, c.bitfields, x - 1, y - 2) : RGB(7, 7, 7))
              << x << "," << y;
        }
    }
  }
}

// The source is one row at y = 0. Bottom-up that is grid row 2, indices 3, 3, 0, 1, 2; top-down it
// is grid row 0, indices 0, 1, 2, 3, 0. The results differ although both DIBs show the same
// picture.
TEST(GdiDib, SourceRectangleOfABottomUpDibStartsAtItsBottomRow) {
  for (bool td : {false, true}) {
    PackedDib d = make_dib(24, td);
    MemDC dst(W, 1);
    StretchDIBits(dst.dc, 0, 0, W, 1, 0, 0, W, 1, d.bits(), d.info(), DIB_RGB_COLORS, SRCCOPY);
    const int row = td ? 0 : H - 1;
    for (int x = 0; x < W; ++x) EXPECT_EQ(dst.at(x, 0), expected(24, false, x, row)) << td << x;
  }
}

TEST(GdiDib, RefusesWhatItCannotDrawAndNeverReadsPastTheGivenSizes) {
  MemDC dst(8, 8, RGB(7, 7, 7));
  // Compares the stored pixels of the whole target. It has to run before the last draw of this
  // test, which succeeds and changes them.
  auto untouched = [&] {
    for (auto p : dst.surface().pixels)
      if (p != 0x070707u) return false;
    return true;
  };
  PackedDib d = make_dib(8, false);
  EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, W, H, 0, 0, W, H, d.bits(), d.bits_size() - 1, d.info(),
                          d.bits_at, DIB_RGB_COLORS, SRCCOPY),
            0)
      << "pixels one byte short";
  EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, W, H, 0, 0, W, H, d.bits(), d.bits_size(), d.info(),
                          d.bits_at - 1, DIB_RGB_COLORS, SRCCOPY),
            0)
      << "colour table one byte short";
  PackedDib masks = make_dib(16, false, /*bitfields565=*/true);
  EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, W, H, 0, 0, W, H, masks.bits(), masks.bits_size(),
                          masks.info(), sizeof(BITMAPINFOHEADER) + 8, DIB_RGB_COLORS, SRCCOPY),
            0)
      << "colour masks cut short";
  EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, W, H, 0, 0, W, H, d.bits(), d.info(), DIB_PAL_COLORS,
                          SRCCOPY),
            0);
  // Each change is made to a fresh DIB, so a refusal cannot come from an earlier one. The last
  // width times 8 bits does not fit in 32 bits, so a row size worked out in 32-bit arithmetic
  // would wrap.
  for (auto mutate : std::vector<std::function<void(BITMAPINFOHEADER&)>>{
           [](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; },
           [](BITMAPINFOHEADER& h) { h.biBitCount = 7; },
           [](BITMAPINFOHEADER& h) { h.biWidth = 0; },
           [](BITMAPINFOHEADER& h) { h.biHeight = 0; },
           [](BITMAPINFOHEADER& h) { h.biSize = 12; },
           [](BITMAPINFOHEADER& h) { h.biWidth = 0x7FFFFFFF; },
       }) {
    PackedDib bad = make_dib(8, false);
    mutate(bad.header());
    EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, W, H, 0, 0, W, H, bad.bits(), bad.bits_size(), bad.info(),
                            bad.bits_at, DIB_RGB_COLORS, SRCCOPY),
              0);
  }
  EXPECT_TRUE(untouched());
  EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, W, H, 0, 0, W, H, d.bits(), d.bits_size(), d.info(),
                          d.bits_at, DIB_RGB_COLORS, SRCCOPY),
            H)
      << "exact sizes are enough";
}

// A 4 x 2 grey-level DIB whose 2 x 2 blocks average to known values.
PackedDib grey_dib() {
  PackedDib d;
  // The right block averages to exactly 100 / 4 = 25, while the left one has a fraction that must
  // be lost.
  const BYTE levels[2][4] = {{0, 255, 10, 20}, {255, 255, 30, 40}};
  d.bits_at = sizeof(BITMAPINFOHEADER) + 256 * 4;
  d.data.assign(d.bits_at + 4 * 2, 0);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 4;
  h.biHeight = -2;
  h.biPlanes = 1;
  // biClrUsed stays 0, which at 8 bits means a full table of 256 entries. Entry i is grey level i,
  // so a pixel byte is its own brightness.
  h.biBitCount = 8;
  std::memcpy(d.data.data(), &h, sizeof h);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) d.data[sizeof h + std::size_t(4 * i + c)] = BYTE(i);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) d.data[d.bits_at + std::size_t(4 * y + x)] = levels[y][x];
  return d;
}

TEST(GdiDib, HalftoneShrinksByAveragingAndTheDibLibraryAlwaysHalftones) {
  PackedDib d = grey_dib();
  MemDC a(2, 1), b(2, 1);
  SetStretchBltMode(a.dc, HALFTONE);
  StretchDIBits(a.dc, 0, 0, 2, 1, 0, 0, 4, 2, d.bits(), d.info(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(a.at(0, 0), RGB(191, 191, 191));  // (0 + 255 + 255 + 255) / 4 = 191.25
  EXPECT_EQ(a.at(1, 0), RGB(25, 25, 25));
  SetStretchBltMode(b.dc, COLORONCOLOR);  // the DIB library ignores the DC's mode
  HDRAWDIB dd = DrawDibOpen();
  ASSERT_NE(dd, nullptr);
  EXPECT_TRUE(DrawDibDraw(dd, b.dc, 0, 0, 2, 1, &d.info()->bmiHeader, d.bits(), 0, 0, 4, 2,
                          DDF_HALFTONE));
  EXPECT_EQ(b.at(0, 0), RGB(191, 191, 191));
  EXPECT_EQ(b.at(1, 0), RGB(25, 25, 25));
  EXPECT_TRUE(DrawDibClose(dd));
  EXPECT_FALSE(DrawDibDraw(dd, b.dc, 0, 0, 2, 1, &d.info()->bmiHeader, d.bits(), 0, 0, 4, 2, 0))
      << "a closed context draws nothing";
}

// The 5 x 3 picture is doubled to 10 x 6. Moved by (-4, -2), target pixel (0, 0) must show what
// whole has at (4, 2), taken from source pixel (2, 1). Scaling to the visible 6 x 4 part instead
// would choose other source pixels.
TEST(GdiDib, ScaledDrawIsClippedToTheDestinationWithoutShiftingIt) {
  PackedDib d = make_dib(24, true);
  MemDC whole(10, 6), clipped(10, 6);
  StretchDIBits(whole.dc, 0, 0, 10, 6, 0, 0, W, H, d.bits(), d.info(), DIB_RGB_COLORS, SRCCOPY);
  // The same draw, placed half outside: the visible pixels must be the same ones.
  StretchDIBits(clipped.dc, -4, -2, 10, 6, 0, 0, W, H, d.bits(), d.info(), DIB_RGB_COLORS,
                SRCCOPY);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(clipped.at(x, y), whole.at(x + 4, y + 2)) << x << "," << y;
  EXPECT_EQ(whole.at(9, 5), expected(24, false, 4, 2));
}

// The one-pass keyed draw against the pixel-by-pixel rule, over rows long enough for whole
// blocks, blocks of backdrop only, mixed ones and a tail: where the frame's colour is the
// key (from either of two palette entries that carry it) the background shows.
TEST(GdiDib, KeyedDrawShowsTheBackgroundExactlyWhereTheFrameHasTheKeyColour) {
  constexpr int FW = 77, FH = 4, kEntries = 5;
  const COLORREF key = RGB(0, 160, 96);
  const COLORREF pal[kEntries] = {key, RGB(200, 0, 0), RGB(0, 0, 200), key, RGB(9, 9, 9)};
  const std::size_t stride = (FW + 3) & ~3;
  std::vector<BYTE> data(sizeof(BITMAPINFOHEADER) + 4 * kEntries + stride * FH, 0);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = FW;
  h.biHeight = FH;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biClrUsed = kEntries;
  std::memcpy(data.data(), &h, sizeof h);
  for (int i = 0; i < kEntries; ++i) {
    data[sizeof h + 4 * i] = GetBValue(pal[i]);
    data[sizeof h + 4 * i + 1] = GetGValue(pal[i]);
    data[sizeof h + 4 * i + 2] = GetRValue(pal[i]);
  }
  BYTE* bits = data.data() + sizeof h + 4 * kEntries;
  // Stored rows bottom-up: all backdrop; backdrop with figure pixels in the second block and
  // the tail; the other key entry with figure, and an index past the table (black).
  auto index_at = [&](int x, int stored) -> BYTE {
    switch (stored) {
      case 0: return 0;
      case 1: return (x == 40 || x == 76) ? 1 : 0;
      case 2: return x % 3 == 0 ? 3 : BYTE(1 + x % 2);
      default: return x % 5 == 0 ? 200 : BYTE(x % kEntries);
    }
  };
  for (int r = 0; r < FH; ++r)
    for (int x = 0; x < FW; ++x) bits[std::size_t(r) * stride + std::size_t(x)] = index_at(x, r);
  MemDC back(FW + 6, FH + 2), dst(FW + 6, FH + 2, RGB(1, 2, 3));
  for (int y = 0; y < FH + 2; ++y)
    for (int x = 0; x < FW + 6; ++x) back.surface().at(x, y) = gfx::make_pixel(BYTE(x), BYTE(y), 77);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(data.data());
  // Frame row 3 from the top is stored row 0, all key. Counted from the bottom it would be stored
  // row 3, where column 0 is black, so this also confirms the row order the loops below use.
  ASSERT_EQ(GetDIBPixel(info, bits, 0, FH - 1), key);
  ASSERT_TRUE(DrawDIBKeyed(dst.dc, 0, 0, FW + 6, FH + 2, back.dc, 3, 1, info, bits, key));
  for (int y = 0; y < FH + 2; ++y)
    for (int x = 0; x < FW + 6; ++x) {
      // The background is wanted unless the pixel lies in the frame and its colour differs from
      // the key. The comparison is by colour, not index, so entries 0 and 3 both let it through.
      COLORREF want = pixel_to_colorref(back.surface().at(x, y));
      const int fx = x - 3, fy = y - 1;
      if (fx >= 0 && fx < FW && fy >= 0 && fy < FH) {
        const BYTE i = index_at(fx, FH - 1 - fy);
        const COLORREF c = i < kEntries ? pal[i] : RGB(0, 0, 0);
        if (c != key) want = c;
      }
      ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
    }
  // A key no entry has: the whole frame shows, its backdrop runs too.
  const COLORREF absent = RGB(1, 2, 3);
  ASSERT_TRUE(DrawDIBKeyed(dst.dc, 0, 0, FW + 6, FH + 2, back.dc, 3, 1, info, bits, absent));
  for (int fy = 0; fy < FH; ++fy)
    for (int fx = 0; fx < FW; ++fx) {
      const BYTE i = index_at(fx, FH - 1 - fy);
      ASSERT_EQ(dst.at(fx + 3, fy + 1), i < kEntries ? pal[i] : RGB(0, 0, 0)) << fx << "," << fy;
    }
}

// Every vector version of the keyed rows against the plain loop, over widths around their
// block sizes (8, 32 and 64 pixels) and each place a block can start, on bands of three rows
// whose index rows run upwards as a bottom-up DIB's do; with rows of backdrop only,
// scattered figure pixels, several keyed entries, indices below 64, 32 or 16 only and a figure
// of the upper half of the table only.
// Colours near the key, for a lossy codec's frames: a backdrop's coding errors and the chroma
// its figure bleeds into it are near; a dancer's own colours, even a red or a purple, are
// not. The measure is symmetric in its two colours.
TEST(GdiDib, NearTheKeyAreTheCodingErrorsOfTheBackdropNotTheFigure) {
  const COLORREF magenta = RGB(255, 0, 255);
  for (COLORREF c : {RGB(255, 0, 255), RGB(254, 0, 253), RGB(240, 10, 250), RGB(200, 0, 200),
                     RGB(255, 40, 200), RGB(225, 30, 225)})
    EXPECT_TRUE(IsNearKeyColour(c, magenta)) << std::hex << c;
  for (COLORREF c : {RGB(176, 34, 60), RGB(236, 60, 74), RGB(52, 80, 164), RGB(128, 0, 128),
                     RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0)})
    EXPECT_FALSE(IsNearKeyColour(c, magenta)) << std::hex << c;
  EXPECT_TRUE(IsNearKeyColour(RGB(20, 150, 30), RGB(0, 160, 96)));
  EXPECT_EQ(IsNearKeyColour(RGB(176, 34, 60), magenta), IsNearKeyColour(magenta, RGB(176, 34, 60)));
}

// The 24-bit keyed rows: every version gives the plain loop's pixels, keyed by equality and
// by nearness, over every row length up to 100 (the vector loops' tails and their stop short
// of the row's end), with rows running upwards as a bottom-up DIB's do; and the plain loop
// keys exactly the pixels equal to, or near, the key.
TEST(GdiDib, EveryKeyed24RowsVersionGivesThePlainLoopsPixels) {
  using namespace gfx::detail;
  using gfx::Pixel;
  const auto variants = keyed_rows24_variants();
  ASSERT_STREQ(variants.front().name, "plain");
  std::mt19937 rng(11);
  const Pixel key = gfx::make_pixel(255, 0, 255);
  constexpr int kMax = 100, kRows = 2;
  constexpr std::ptrdiff_t kStride = 3 * kMax + 4;
  std::vector<BYTE> src(kRows * kStride);
  std::vector<Pixel> bg(kRows * kMax), want(kRows * kMax), got(kRows * kMax);
  for (Pixel& c : bg) c = rng() & 0xFFFFFF;
  for (int x = 0; x < kRows * kMax; ++x) {
    BYTE* p = &src[std::size_t(x / kMax) * kStride + 3 * std::size_t(x % kMax)];
    switch (rng() % 4) {
      case 0: p[0] = 255, p[1] = 0, p[2] = 255; break;                        // the key
      case 1: p[0] = BYTE(250 - rng() % 40), p[1] = BYTE(rng() % 30), p[2] = 255; break;  // near
      default: p[0] = BYTE(rng()), p[1] = BYTE(rng()), p[2] = BYTE(rng());
    }
  }
  for (bool near : {false, true})
    for (int n = 0; n <= kMax; ++n) {
      auto band = [&](std::vector<Pixel>& out) {
        return Keyed24Band{out.data(), kMax, bg.data(), kMax, src.data() + kStride, -kStride, n,
                           kRows};
      };
      std::fill(want.begin(), want.end(), 0);
      variants.front().rows(band(want), key, near);
      for (int r = 0; r < kRows; ++r)
        for (int x = 0; x < n; ++x) {
          const BYTE* p = &src[std::size_t(kRows - 1 - r) * kStride + 3 * std::size_t(x)];
          const Pixel c = gfx::make_pixel(p[2], p[1], p[0]);
          const bool keyed = c == key || (near && near_key(c, key));
          ASSERT_EQ(want[std::size_t(r) * kMax + x], keyed ? bg[std::size_t(r) * kMax + x] : c);
        }
      for (const auto& v : variants) {
        std::fill(got.begin(), got.end(), 0);
        v.rows(band(got), key, near);
        ASSERT_EQ(got, want) << v.name << " near " << near << " n " << n;
      }
    }
}

TEST(GdiDib, EveryKeyedRowsVersionGivesThePlainLoopsPixels) {
  using namespace gfx::detail;
  using gfx::Pixel;
  Pixel palette[256];
  std::mt19937 rng(7);
  for (Pixel& c : palette) c = rng() & 0xFFFFFF;
  const Pixel key = palette[5];
  palette[9] = key;
  const KeyedTable& t = keyed_table(palette, key);
  ASSERT_EQ(t.colour[9], kKeyed);
  ASSERT_EQ(t.plane[2][200], BYTE(palette[200] >> 16));
  const auto variants = keyed_rows8_variants();
  ASSERT_STREQ(variants.front().name, "plain");
  constexpr int kMax = 200, kRows = 3, kStride = kMax + 8;
  std::vector<Pixel> bg(kRows * kStride), want(kRows * kStride), got(kRows * kStride);
  std::vector<BYTE> idx(kRows * kStride);
  for (Pixel& c : bg) c = rng() & 0xFFFFFF;
  auto band = [&](std::vector<Pixel>& out, int n) {
    return KeyedBand{out.data() + 1, kStride, bg.data() + 1, kStride,
                     idx.data() + (kRows - 1) * kStride + 1, -kStride, n, kRows};
  };
  for (int shape = 0; shape < 7; ++shape)
    for (int n = 0; n <= kMax; ++n) {
      for (BYTE& i : idx) switch (shape) {
          case 0: i = 5; break;
          case 1: i = rng() % 13 == 0 ? BYTE(rng()) : 5; break;
          case 2: i = rng() % 2 ? 9 : BYTE(rng()); break;
          case 3: i = BYTE(rng() % 64); break;
          case 4: i = BYTE(rng() % 32); break;
          case 5: i = BYTE(rng() % 16); break;
          default: i = BYTE(128 + rng() % 128); break;
        }
      const Pixel sentinel = 0x123456;
      std::fill(want.begin(), want.end(), sentinel);
      variants.front().rows(band(want, n), t, 5);
      for (const auto& v : variants)
        for (const int blank : {5, -1}) {
          std::fill(got.begin(), got.end(), sentinel);
          v.rows(band(got, n), t, blank);
          ASSERT_EQ(got, want) << v.name << ", blank " << blank << ", shape " << shape << ", "
                               << n << " pixels";
        }
    }
}

}  // namespace
}  // namespace quba
