// Pixels, fills, the dotted design outline and lines.
#include <gtest/gtest.h>

#include "gfx_fixture.h"

namespace quba {
namespace {

using test::MemDC;

// Checks single pixels, outlines, fills and lines through returned values and by reading a memory
// DC back. Targets start in a known colour, so an untouched pixel can be told from a drawn one. A
// test that creates a pen or brush selects it, draws, selects another object in its place and only
// then deletes it, because deleting a brush that is still selected is refused.
TEST(GdiDraw, GetPixelOutsideTheSurfaceIsInvalid) {
  MemDC m(8, 8, RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(m.dc, 7, 7), RGB(1, 2, 3));
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {8, 0}, {0, 8}, {100000, 5}})
    EXPECT_EQ(GetPixel(m.dc, x, y), CLR_INVALID) << x << "," << y;
  EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
  HDC fresh = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetPixel(fresh, 0, 0), RGB(0, 0, 0)) << "its 1 x 1 monochrome bitmap";
  EXPECT_EQ(GetPixel(fresh, 1, 0), CLR_INVALID);
  DeleteDC(fresh);
}

TEST(GdiDraw, SetPixelOnMonochromeTakesTheNearestOfBlackAndWhite) {
  MemDC m(2, 1, 0, true);
  EXPECT_EQ(SetPixel(m.dc, 0, 0, RGB(200, 200, 200)), RGB(255, 255, 255));
  EXPECT_EQ(SetPixel(m.dc, 1, 0, RGB(20, 20, 20)), RGB(0, 0, 0));
  EXPECT_EQ(SetPixel(m.dc, 2, 0, RGB(20, 20, 20)), CLR_INVALID);
}

// The design-time outline: dotted black pen, null brush, over the whole control.
TEST(GdiDraw, DottedRectangleOutlineFillsGapsWithBackgroundOnlyWhenOpaque) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    MemDC m(8, 6, RGB(9, 9, 9));
    SetBkMode(m.dc, mode);
    HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ old_pen = SelectObject(m.dc, pen);
    HGDIOBJ old_brush = SelectObject(m.dc, GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(Rectangle(m.dc, 0, 0, 8, 6));
    SelectObject(m.dc, old_pen);
    SelectObject(m.dc, old_brush);
    EXPECT_TRUE(DeleteObject(pen));
    // Clockwise from the top-left corner, 3 on and 3 off, over the 24 border pixels.
    std::vector<std::pair<int, int>> path;
    for (int x = 0; x < 7; ++x) path.push_back({x, 0});
    for (int y = 0; y < 5; ++y) path.push_back({7, y});
    for (int x = 7; x > 0; --x) path.push_back({x, 5});
    for (int y = 5; y > 0; --y) path.push_back({0, y});
    ASSERT_EQ(path.size(), 24u);
    // The pattern runs on round the corners: positions 3 to 5, (3, 0) to (5, 0), are a gap, and 6
    // to 8 are on at (6, 0), (7, 0) and (7, 1). A gap takes the DC's default white background
    // colour in OPAQUE mode and keeps the old pixel in TRANSPARENT mode.
    for (std::size_t i = 0; i < path.size(); ++i) {
      const bool on = (i / 3) % 2 == 0;
      const COLORREF want = on ? RGB(0, 0, 0) : mode == OPAQUE ? RGB(255, 255, 255) : RGB(9, 9, 9);
      EXPECT_EQ(m.at(path[i].first, path[i].second), want) << mode << " #" << i;
    }
    for (int y = 1; y < 5; ++y)
      for (int x = 1; x < 7; ++x) EXPECT_EQ(m.at(x, y), RGB(9, 9, 9)) << "inside stays";
  }
}

TEST(GdiDraw, RectangleFillsInsideTheOutlineWithTheBrush) {
  MemDC m(5, 5, RGB(9, 9, 9));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(m.dc, brush);
  Rectangle(m.dc, 0, 0, 4, 4);  // default pen: solid black
  EXPECT_EQ(m.at(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(m.at(3, 3), RGB(0, 0, 0));
  EXPECT_EQ(m.at(1, 1), RGB(0, 0, 255));
  EXPECT_EQ(m.at(2, 2), RGB(0, 0, 255));
  EXPECT_EQ(m.at(4, 4), RGB(9, 9, 9)) << "right and bottom are exclusive";
  SelectObject(m.dc, GetStockObject(NULL_PEN));
  // This fill covers 0 to 2 on both axes, so the black at (3, 3) is left from the first draw,
  // whose outline lay on 0 and 3.
  Rectangle(m.dc, 0, 0, 4, 4);
  EXPECT_EQ(m.at(0, 0), RGB(0, 0, 255)) << "without a pen the fill reaches the edge";
  EXPECT_EQ(m.at(3, 3), RGB(0, 0, 0)) << "one pixel smaller on the right and bottom";
  SelectObject(m.dc, old);
  DeleteObject(brush);
}

TEST(GdiDraw, LineToLeavesOutTheEndPoint) {
  MemDC m(5, 5, RGB(9, 9, 9));
  MoveToEx(m.dc, 0, 0, nullptr);
  LineTo(m.dc, 4, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.at(i, i), RGB(0, 0, 0));
  EXPECT_EQ(m.at(4, 4), RGB(9, 9, 9));
  POINT pos;
  // MoveToEx hands back the previous position. It is the end point of the line, even though that
  // pixel was not drawn.
  MoveToEx(m.dc, 0, 0, &pos);
  EXPECT_EQ(pos.x, 4);
}

TEST(GdiDraw, FillRectWithTheNullBrushDrawsNothing) {
  MemDC m(2, 2, RGB(9, 9, 9));
  RECT r{0, 0, 2, 2};
  // A null brush is a valid object, so the call succeeds without drawing; a null handle is a
  // failure and gives 0.
  EXPECT_EQ(FillRect(m.dc, &r, GetStockObject(NULL_BRUSH)), 1);
  EXPECT_EQ(m.at(0, 0), RGB(9, 9, 9));
  EXPECT_EQ(FillRect(m.dc, &r, nullptr), 0);
}

}  // namespace
}  // namespace quba
