// Raster operations, colour/monochrome conversion, the masked transparent blit and
// stretching.
#include <gtest/gtest.h>

#include <functional>

#include "gfx_fixture.h"

namespace quba {
namespace {

using test::MemDC;
using test::paint;

// Checks the GDI blits pixel by pixel on memory DCs. A test paints small bitmaps from rows of
// letters, sets the DC state that the call depends on, blits, and compares the pixels read back
// with values worked out by hand or by a plain formula. Brush, text and background colours and
// stretch mode belong to a DC, so which DC they are set on matters as much as their value. The
// transparent draws share one helper that builds a mask from a key colour and then blits through
// it.
struct RopCase {
  const char* name;
  DWORD rop;
  std::function<DWORD(DWORD p, DWORD s, DWORD d)> expect;
};

TEST(GdiBlit, EveryRasterOperationCombinesPatternSourceAndDestinationBitwise) {
  // The red bytes F0, CC and AA run through all eight combinations of pattern, source and
  // destination bit, so a wrong entry in an operation's truth table shows up. For DPSxax, ((AA ^
  // F0) & CC) ^ AA = E2, the third byte of its code 0x00E20746.
  const COLORREF P = RGB(0xF0, 0x0F, 0x55), S = RGB(0xCC, 0x33, 0xA5), D = RGB(0xAA, 0x96, 0x3C);
  const RopCase cases[] = {
      {"SRCCOPY", SRCCOPY, [](DWORD, DWORD s, DWORD) { return s; }},
      {"SRCAND", SRCAND, [](DWORD, DWORD s, DWORD d) { return s & d; }},
      {"SRCPAINT", SRCPAINT, [](DWORD, DWORD s, DWORD d) { return s | d; }},
      {"SRCINVERT", SRCINVERT, [](DWORD, DWORD s, DWORD d) { return s ^ d; }},
      {"SRCERASE", SRCERASE, [](DWORD, DWORD s, DWORD d) { return s & ~d; }},
      {"NOTSRCCOPY", NOTSRCCOPY, [](DWORD, DWORD s, DWORD) { return ~s; }},
      {"NOTSRCERASE", NOTSRCERASE, [](DWORD, DWORD s, DWORD d) { return ~(s | d); }},
      {"MERGEPAINT", MERGEPAINT, [](DWORD, DWORD s, DWORD d) { return ~s | d; }},
      {"MERGECOPY", MERGECOPY, [](DWORD p, DWORD s, DWORD) { return p & s; }},
      {"DSTINVERT", DSTINVERT, [](DWORD, DWORD, DWORD d) { return ~d; }},
      {"BLACKNESS", BLACKNESS, [](DWORD, DWORD, DWORD) { return DWORD(0); }},
      {"WHITENESS", WHITENESS, [](DWORD, DWORD, DWORD) { return DWORD(0xFFFFFF); }},
      {"PATCOPY", PATCOPY, [](DWORD p, DWORD, DWORD) { return p; }},
      {"PATINVERT", PATINVERT, [](DWORD p, DWORD, DWORD d) { return p ^ d; }},
      {"PATPAINT", PATPAINT, [](DWORD p, DWORD s, DWORD d) { return p | ~s | d; }},
      {"DSTCOPY", DSTCOPY, [](DWORD, DWORD, DWORD d) { return d; }},
      // Codes without a loop of their own go through the truth table.
      {"DPSxax", 0x00E20746, [](DWORD p, DWORD s, DWORD d) { return ((d ^ p) & s) ^ d; }},
      {"PSDPxax", 0x00B8074A, [](DWORD p, DWORD s, DWORD d) { return ((d ^ p) & s) ^ p; }},
  };
  for (const auto& c : cases) {
    MemDC src(8, 8, S), dst(8, 8, D);
    HBRUSH brush = CreateSolidBrush(P);
    // The selected brush supplies the pattern operand P.
    HGDIOBJ old = SelectObject(dst.dc, brush);
    // The 3 x 3 rectangle at (2, 2) covers columns 2 to 4, so columns 1 and 5 checked below are
    // its nearest neighbours outside.
    ASSERT_TRUE(BitBlt(dst.dc, 2, 2, 3, 3, src.dc, 0, 0, c.rop)) << c.name;
    // The complements also set the top byte, which is no part of an RGB colour, so it is masked
    // off.
    const COLORREF want = c.expect(P, S, D) & 0xFFFFFF;
    EXPECT_EQ(dst.at(3, 3), want) << c.name;
    EXPECT_EQ(dst.at(1, 3), D) << c.name << ": outside the rectangle";
    EXPECT_EQ(dst.at(5, 3), D) << c.name << ": outside the rectangle";
    // The brush has to leave the DC before it is deleted.
    SelectObject(dst.dc, old);
    DeleteObject(brush);
  }
}

TEST(GdiBlit, ColourToMonochromeMarksTheSourceBackgroundColourWhite) {
  // The colours differ by one step of blue, so only an exact match with the key passes.
  const COLORREF key = RGB(0, 128, 0), other = RGB(0, 128, 1);
  MemDC src(8, 8, other), mask(8, 8, 0, /*mono=*/true);
  paint(src.surface(), {"kkoo", "okok"}, "ko", {key, other});
  // The source DC's background colour decides which pixels become white, so it is set on src, not
  // on mask.
  SetBkColor(src.dc, key);
  ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 8, 8, src.dc, 0, 0, SRCCOPY));
  const char* want[] = {"1100", "0101"};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(mask.surface().at(x, y), want[y][x] == '1' ? 0xFFFFFFu : 0u) << x << "," << y;
  // Only the top-left corner was painted; this pixel still has the other colour and turns black.
  EXPECT_EQ(mask.surface().at(7, 7), 0u);
}

TEST(GdiBlit, MonochromeToColourUsesTheDestinationsTextAndBackgroundColours) {
  MemDC mask(4, 1, 0, true), dst(4, 1, RGB(9, 9, 9));
  paint(mask.surface(), {"1010"}, "01", {RGB(0, 0, 0), RGB(255, 255, 255)});
  // Mask bits of 0 take the destination's text colour and bits of 1 its background colour, so 1010
  // gives background, text, background, text.
  SetTextColor(dst.dc, RGB(10, 20, 30));
  SetBkColor(dst.dc, RGB(200, 100, 50));
  SetTextColor(mask.dc, RGB(1, 1, 1));  // the source DC's colours play no part
  SetBkColor(mask.dc, RGB(2, 2, 2));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, mask.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.at(0, 0), RGB(200, 100, 50));
  EXPECT_EQ(dst.at(1, 0), RGB(10, 20, 30));
  EXPECT_EQ(dst.at(2, 0), RGB(200, 100, 50));
  EXPECT_EQ(dst.at(3, 0), RGB(10, 20, 30));
}

// The frame renderer's transparent draw: a mask from the key colour of the source's
// bottom-left pixel, then the masked transparent blit.
void draw_transparent(HDC source, HDC dest, int w, int h, int dw, int dh, POINT at) {
  const COLORREF key = GetPixel(source, 0, h - 1);
  HDC mask_dc = CreateCompatibleDC(source);
  // A new memory DC holds a monochrome bitmap, so a bitmap compatible with mask_dc is monochrome
  // too. Made from source it would take the colour format, and no mask would result.
  HBITMAP mask = CreateCompatibleBitmap(mask_dc, w, h);
  ASSERT_TRUE(bitmap_is_monochrome(mask));
  HGDIOBJ old = SelectObject(mask_dc, mask);
  // The key is the background colour only while the mask is made: the copy then writes white where
  // the source has the key and black elsewhere. The caller's colour is put back before the real
  // draw.
  const COLORREF saved = SetBkColor(source, key);
  BitBlt(mask_dc, 0, 0, w, h, source, 0, 0, SRCCOPY);
  SetBkColor(source, saved);
  TransparentStretchBlt(dest, at.x, at.y, dw, dh, source, 0, 0, w, h, mask_dc, 0, 0);
  // The mask must be out of its DC before it can be deleted.
  SelectObject(mask_dc, old);
  DeleteDC(mask_dc);
  DeleteObject(mask);
}

const COLORREF kKey = RGB(0, 200, 0), kFig = RGB(200, 0, 0), kFig2 = RGB(0, 0, 200);
const COLORREF kBack = RGB(10, 10, 10), kBack2 = RGB(250, 250, 250);

TEST(GdiBlit, MaskedTransparentBlitLetsExactlyTheKeyColourThrough) {
  // Counted before the block opens and again after it closes, so the fixture's own objects are
  // gone by then and any difference is a leak.
  const std::size_t before = gdi_live_objects();
  {
    MemDC frame(4, 4), dest(8, 8);
    paint(frame.surface(), {"kffk", "kgfk", "kkgk", "kkkk"}, "kfg", {kKey, kFig, kFig2});
    paint(dest.surface(), {"abababab", "babababa", "abababab", "babababa", "abababab",
                           "babababa", "abababab", "babababa"},
          "ab", {kBack, kBack2});
    // The pixels from before the draw are the expected result wherever the frame has the key
    // colour or does not reach.
    gfx::Surface before_pixels = dest.surface();
    draw_transparent(frame.dc, dest.dc, 4, 4, 4, 4, POINT{3, 2});  // equal sizes: MaskBlt
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Maps a destination pixel back into the frame drawn at (3, 2): (4, 2) becomes (1, 0), an
        // "f", so kFig is expected there. Negative or too large results lie outside the frame.
        const int fx = x - 3, fy = y - 2;
        COLORREF want = pixel_to_colorref(before_pixels.at(x, y));
        if (fx >= 0 && fx < 4 && fy >= 0 && fy < 4) {
          const COLORREF f = pixel_to_colorref(frame.surface().at(fx, fy));
          if (f != kKey) want = f;
        }
        EXPECT_EQ(dest.at(x, y), want) << x << "," << y;
      }
    EXPECT_EQ(GetBkColor(frame.dc), RGB(255, 255, 255)) << "the source's colour is restored";
  }
  EXPECT_EQ(gdi_live_objects(), before) << "every DC and bitmap of the draw is freed";
}

TEST(GdiBlit, ScaledTransparentBlitTakesTheFourStepPathWithTheSameResult) {
  MemDC frame(4, 2), dest(8, 4, kBack);
  paint(frame.surface(), {"kfgk", "kkfg"}, "kfg", {kKey, kFig, kFig2});
  // Unusual colours, so that a draw which changes them and restores mere defaults would be
  // noticed.
  SetTextColor(dest.dc, RGB(1, 2, 3));
  SetBkColor(dest.dc, RGB(4, 5, 6));
  draw_transparent(frame.dc, dest.dc, 4, 2, 8, 4, POINT{0, 0});  // 2x: scratch bitmap path
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // At twice the size each frame pixel fills a 2 x 2 block, hence the halving: (3, 1) reads
      // frame pixel (1, 0).
      const COLORREF f = pixel_to_colorref(frame.surface().at(x / 2, y / 2));
      EXPECT_EQ(dest.at(x, y), f == kKey ? kBack : f) << x << "," << y;
    }
  EXPECT_EQ(GetTextColor(dest.dc), RGB(1, 2, 3)) << "the destination's colours are restored";
  EXPECT_EQ(GetBkColor(dest.dc), RGB(4, 5, 6));
}

TEST(GdiBlit, MaskBltChoosesTheOperationByMaskBit) {
  MemDC src(4, 1, RGB(1, 1, 1)), dst(4, 1, RGB(7, 7, 7)), mask(4, 1, 0, true);
  // Mask bits of 1 select the first operation of MAKEROP4 and bits of 0 the second, so 0110 copies
  // the two middle pixels and blackens the outer ones.
  paint(mask.surface(), {"0110"}, "01", {RGB(0, 0, 0), RGB(255, 255, 255)});
  ASSERT_TRUE(MaskBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, mask.bmp, 0, 0,
                      MAKEROP4(SRCCOPY, BLACKNESS)));
  EXPECT_EQ(dst.at(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(dst.at(1, 0), RGB(1, 1, 1));
  EXPECT_EQ(dst.at(2, 0), RGB(1, 1, 1));
  EXPECT_EQ(dst.at(3, 0), RGB(0, 0, 0));
  MemDC colour_mask(4, 1);
  EXPECT_FALSE(MaskBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, colour_mask.bmp, 0, 0, SRCCOPY))
      << "a mask must be monochrome";
}

TEST(GdiBlit, OverlappingCopyWithinOneBitmapReadsTheOriginalPixels) {
  MemDC m(6, 1);
  paint(m.surface(), {"abcdef"}, "abcdef",
        {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0), RGB(4, 0, 0), RGB(5, 0, 0), RGB(6, 0, 0)});
  // Source and destination overlap by four pixels. A plain left-to-right copy would read pixels it
  // had just written and spread the first one over the whole row.
  BitBlt(m.dc, 1, 0, 5, 1, m.dc, 0, 0, SRCCOPY);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(m.at(x, 0), RGB(BYTE(x), 0, 0));
}

TEST(GdiBlit, BlitsClipToSourceAndDestination) {
  MemDC src(4, 4, RGB(1, 1, 1)), dst(4, 4, RGB(9, 9, 9));
  EXPECT_TRUE(BitBlt(dst.dc, -2, -2, 8, 8, src.dc, 1, 1, SRCCOPY));
  // Destination (x, y) reads source (x + 3, y + 3): only (0, 0) has a source pixel.
  EXPECT_EQ(dst.at(0, 0), RGB(1, 1, 1));
  // Destination pixels without a source pixel keep their colour, and the call still succeeds.
  EXPECT_EQ(dst.at(1, 0), RGB(9, 9, 9));
  EXPECT_EQ(dst.at(0, 1), RGB(9, 9, 9));
  // SRCCOPY reads a source, so a null DC makes it fail.
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, WHITENESS)) << "no source needed";
  EXPECT_EQ(dst.at(0, 0), RGB(255, 255, 255));
}

TEST(GdiStretch, HalftoneAveragesTheCoveredAreaAndOtherModesTakeTheNearestPixel) {
  MemDC src(4, 4);
  // 2 x 2 blocks: block (0,0) one white pixel of four, (1,0) two, (0,1) three, (1,1) four.
  paint(src.surface(), {"w...", "..ww", "wwww", ".www"}, ".w",
        {RGB(0, 0, 0), RGB(255, 255, 255)});
  MemDC half(2, 2), near(2, 2);
  // The stretch mode is taken from the destination DC.
  SetStretchBltMode(half.dc, HALFTONE);
  ASSERT_TRUE(StretchBlt(half.dc, 0, 0, 2, 2, src.dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(half.at(0, 0), RGB(64, 64, 64));     // 255 / 4 = 63.75
  EXPECT_EQ(half.at(1, 0), RGB(128, 128, 128));  // 127.5, rounded half up
  EXPECT_EQ(half.at(0, 1), RGB(191, 191, 191));  // 191.25
  EXPECT_EQ(half.at(1, 1), RGB(255, 255, 255));
  SetStretchBltMode(near.dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(near.dc, 0, 0, 2, 2, src.dc, 0, 0, 4, 4, SRCCOPY));
  // Centres at source (1, 1), (3, 1), (1, 3), (3, 3).
  EXPECT_EQ(near.at(0, 0), RGB(0, 0, 0));
  // Source pixel (3, 1) is white, so the result is full white where the halftone average gave 128.
  EXPECT_EQ(near.at(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(near.at(0, 1), RGB(255, 255, 255));
  EXPECT_EQ(near.at(1, 1), RGB(255, 255, 255));
}

TEST(GdiStretch, HalftoneUpscaleBlendsOnlyWherePixelsMeet) {
  MemDC src(2, 1), dst(3, 1);
  paint(src.surface(), {"bw"}, "bw", {RGB(0, 0, 0), RGB(255, 255, 255)});
  SetStretchBltMode(dst.dc, HALFTONE);
  StretchBlt(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(dst.at(0, 0), RGB(0, 0, 0));
  // Each destination pixel spans two thirds of a source pixel. The middle one takes one third from
  // each side, equal shares, giving 127.5 and so 128.
  EXPECT_EQ(dst.at(1, 0), RGB(128, 128, 128));  // covers half of each
  EXPECT_EQ(dst.at(2, 0), RGB(255, 255, 255));
}

TEST(GdiStretch, NegativeExtentsMirror) {
  MemDC src(3, 1), dst(3, 1);
  paint(src.surface(), {"abc"}, "abc", {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0)});
  // A width of -3 from x = 3 runs leftwards over columns 2 to 0, so the first source pixel lands
  // in column 2.
  StretchBlt(dst.dc, 3, 0, -3, 1, src.dc, 0, 0, 3, 1, SRCCOPY);
  EXPECT_EQ(dst.at(0, 0), RGB(3, 0, 0));
  EXPECT_EQ(dst.at(2, 0), RGB(1, 0, 0));
}

}  // namespace
}  // namespace quba
