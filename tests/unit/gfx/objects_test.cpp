// Device contexts and objects: compatible bitmaps, selection, deletion, stock objects,
// origins, clipping, saved states and window DCs.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "gfx_fixture.h"

namespace quba {
namespace {

using test::MemDC;

// CreateCompatibleBitmap goes by what `mem` holds at the moment of the call, so the same DC gives
// a monochrome bitmap before `colour` is selected and a colour one after.
TEST(GdiObjects, CompatibleBitmapFollowsTheDcsCurrentBitmap) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(mem, 4, 4);  // fresh DC: its 1 x 1 monochrome bitmap
  EXPECT_TRUE(bitmap_is_monochrome(mono));
  HBITMAP colour = CreateCompatibleBitmap(nullptr, 4, 4);  // the screen
  EXPECT_FALSE(bitmap_is_monochrome(colour));
  HGDIOBJ old = SelectObject(mem, colour);
  HBITMAP colour2 = CreateCompatibleBitmap(mem, 4, 4);
  EXPECT_FALSE(bitmap_is_monochrome(colour2));
  BITMAP info;
  ASSERT_EQ(GetObject(mono, sizeof info, &info), int(sizeof info));
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(info.bmWidth, 4);
  // A zero side does not fail the call, and the result is monochrome although `mem` holds a colour
  // bitmap by now.
  HBITMAP empty = CreateCompatibleBitmap(mem, 0, 5);  // a 1 x 1 monochrome bitmap
  ASSERT_EQ(GetObject(empty, sizeof info, &info), int(sizeof info));
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  // 40000 x 2 is only 80,000 pixels, so the total cannot be what refuses it; 30000 x 30000 has
  // shorter sides but 900 million pixels.
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 40000, 2), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 30000, 30000), nullptr);
  // `colour` has to leave the DC first, since DeleteObject refuses a selected bitmap and the loop
  // below expects every deletion to succeed.
  SelectObject(mem, old);
  for (HGDIOBJ o : {mono, colour, colour2, empty}) EXPECT_TRUE(DeleteObject(o));
  EXPECT_TRUE(DeleteDC(mem));
}

// Small and screen-sized, fresh or in the memory of a bitmap deleted before, a new bitmap
// is all 0 and a new surface all its fill colour.
TEST(GdiObjects, NewPixelsAreClearedWhateverMemoryTheyTake) {
  for (auto [w, h] : {std::pair{10, 10}, {640, 480}, {1280, 1024}}) {
    for (int round = 0; round < 2; ++round) {  // the second takes the first's memory
      HBITMAP bm = CreateCompatibleBitmap(nullptr, w, h);
      HDC mem = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(mem, bm);
      const gfx::Surface* s = dc_surface(mem);
      ASSERT_NE(s, nullptr);
      // Exactly w * h pixels, with no padding at the row ends, so the count over the whole vector
      // below checks the picture and nothing else.
      ASSERT_EQ(s->pixels.size(), std::size_t(w) * std::size_t(h));
      EXPECT_EQ(std::count(s->pixels.begin(), s->pixels.end(), 0u), std::ptrdiff_t(s->pixels.size()))
          << w << "x" << h << " round " << round;
      EXPECT_TRUE(PatBlt(mem, 0, 0, w, h, WHITENESS));  // what the next one must not show
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(bm);
    }
    // The fill is not 0, so a surface that was only cleared would fail here.
    const gfx::Surface filled(w, h, 0x123456);
    EXPECT_EQ(std::count(filled.pixels.begin(), filled.pixels.end(), 0x123456u),
              std::ptrdiff_t(std::size_t(w) * std::size_t(h)));
  }
}

// A window's screen-sized surface is a segment of its own that a window system can be
// given, and whoever took it hears when it goes; a small one, or a bitmap's, is not. A
// large buffer drawn on in one corner has only the pages of that corner in memory.
TEST(GdiObjects, LargeSurfacesAreSegmentsWhoseEndIsTold) {
  std::vector<int> released;
  // The callback writes to the local `released` by reference, so it must be taken out again before
  // the test returns.
  gfx::set_pixel_segment_release([&](int id) { released.push_back(id); });
  int id = -1;
  {
    gfx::Surface small = gfx::Surface::Shared(100, 100), large = gfx::Surface::Shared(1920, 1080);
    // As large as `large` but made by the plain constructor: the -1 expected for it below comes
    // from how it was made, not from its size.
    gfx::Surface bitmap(1920, 1080);
    EXPECT_EQ(gfx::shared_pixel_segment(small.pixels.data()), -1);
    EXPECT_EQ(gfx::shared_pixel_segment(bitmap.pixels.data()), -1);
    // At 4 bytes a pixel a row is 7680 bytes, more than a 4096-byte page, so the 16 writes touch
    // 16 different pages; that is the bound checked below.
    for (int y = 0; y < 16; ++y) bitmap.row(y)[0] = 0xFFFFFF;
    std::vector<unsigned char> pages((bitmap.pixels.size() * sizeof(gfx::Pixel) + 4095) / 4096);
    // mincore takes only an address at the start of a page, so success here also shows that the
    // buffer begins on one. Bit 0 of each result byte says whether that page is in memory.
    ASSERT_EQ(mincore(bitmap.pixels.data(), pages.size() * 4096, pages.data()), 0);
    EXPECT_LE(std::count_if(pages.begin(), pages.end(), [](unsigned char r) { return r & 1; }), 16);
    id = gfx::shared_pixel_segment(large.pixels.data());
    ASSERT_GE(id, 0);
    for (int y = 0; y < 16; ++y) large.row(y)[0] = 0xFFFFFF;
    shmid_ds info{};
    ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
    // The segment may be larger than its pixels, so the page count below goes by the segment's own
    // size.
    EXPECT_GE(info.shm_segsz, large.pixels.size() * sizeof(gfx::Pixel));
    std::vector<unsigned char> resident((info.shm_segsz + 4095) / 4096);
    ASSERT_EQ(mincore(large.pixels.data(), info.shm_segsz, resident.data()), 0);
    EXPECT_LE(
        std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 16);
    EXPECT_TRUE(released.empty());
  }
  // The end of the block destroyed all three surfaces, yet exactly one id is reported: the small
  // surface and the plain one have no segment to tell of.
  EXPECT_EQ(released, std::vector<int>{id});
  gfx::set_pixel_segment_release({});
}

// A segment made ahead for a window's size is the next large window surface when that
// is of its size, all 0 and in memory already; it serves that one surface only, and a
// first surface of another size leaves it unused and freed.
TEST(GdiObjects, ASegmentMadeAheadIsTheNextWindowSurfaceOfItsSize) {
  // At 4 bytes a pixel this is 5,242,880 bytes, exactly 1280 pages, so the division below loses
  // nothing.
  const std::size_t bytes = 1280 * 1024 * sizeof(gfx::Pixel);
  std::vector<unsigned char> pages(bytes / 4096);
  auto resident = [&](const gfx::Surface& s) {
    EXPECT_EQ(mincore(const_cast<gfx::Pixel*>(s.pixels.data()), bytes, pages.data()), 0);
    return std::count_if(pages.begin(), pages.end(), [](unsigned char r) { return r & 1; });
  };
  gfx::prepare_shared_pixels(bytes);
  // Made between the preparation and the window's surface to show that a small surface does not
  // use up the waiting segment.
  gfx::Surface small = gfx::Surface::Shared(64, 64);  // below the size of a segment
  gfx::Surface window = gfx::Surface::Shared(1280, 1024, 0);
  ASSERT_GE(gfx::shared_pixel_segment(window.pixels.data()), 0);
  // Must be asked before the pixels are counted, because reading them would itself bring the pages
  // into memory.
  EXPECT_EQ(resident(window), std::ptrdiff_t(pages.size()));
  EXPECT_EQ(std::count(window.pixels.begin(), window.pixels.end(), 0u),
            std::ptrdiff_t(window.pixels.size()));
  // `window` still holds the prepared segment, so this surface needs a new one, none of whose
  // pages has been touched yet.
  gfx::Surface next = gfx::Surface::Shared(1280, 1024);
  EXPECT_EQ(resident(next), 0) << "a segment made ahead serves one surface";

  std::vector<int> released;
  gfx::set_pixel_segment_release([&](int id) { released.push_back(id); });
  gfx::prepare_shared_pixels(bytes);
  gfx::Surface other = gfx::Surface::Shared(1024, 768);
  // `window` and `next` are still alive, so the one release can only be that of the segment just
  // prepared.
  EXPECT_EQ(released.size(), 1u)
      << "the segment made ahead goes when a surface of another size comes";
  gfx::Surface later = gfx::Surface::Shared(1280, 1024);
  EXPECT_EQ(resident(later), 0);
  // Locals go in reverse order, so `window` and `next` outlive `released`; left in place, the
  // callback would write to a destroyed vector when they are freed.
  gfx::set_pixel_segment_release({});
}

// The count of live objects taken first must be reached again at the end, so each object made here
// has to be really gone, whichever way it was released.
TEST(GdiObjects, SelectionKeepsObjectsAliveAndReturnsTheOldOne) {
  const std::size_t before = gdi_live_objects();
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 2, 2);
  HGDIOBJ stock_bitmap = SelectObject(a, bmp);
  ASSERT_NE(stock_bitmap, nullptr);
  EXPECT_EQ(SelectObject(b, bmp), nullptr) << "a bitmap lives in one DC at a time";
  EXPECT_FALSE(DeleteObject(bmp)) << "selected bitmaps are not deleted";
  EXPECT_EQ(GetCurrentObject(a, OBJ_BITMAP), bmp);
  // Putting the DC's first bitmap back is what frees `bmp` for the other DC, where the same
  // selection was refused above.
  EXPECT_EQ(SelectObject(a, stock_bitmap), bmp);
  EXPECT_NE(SelectObject(b, bmp), nullptr);
  EXPECT_TRUE(DeleteDC(b)) << "deleting the DC releases its bitmap";
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old_brush = SelectObject(a, brush);
  EXPECT_EQ(old_brush, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(brush));
  SelectObject(a, old_brush);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush)) << "a deleted handle is refused, not reused";
  EXPECT_EQ(SelectObject(a, brush), nullptr);
  EXPECT_TRUE(DeleteObject(bmp));
  // Deleting a stock object reports success but does nothing, as the next line shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(NULL_BRUSH)), OBJ_BRUSH) << "stock objects stay";
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_FALSE(DeleteDC(a));
  EXPECT_EQ(gdi_live_objects(), before);
}

TEST(GdiObjects, AttributesDefaultAndRoundTrip) {
  MemDC m(2, 2);
  EXPECT_EQ(GetBkColor(m.dc), RGB(255, 255, 255));
  EXPECT_EQ(GetTextColor(m.dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkMode(m.dc), OPAQUE);
  EXPECT_EQ(SetBkColor(m.dc, RGB(9, 8, 7)), RGB(255, 255, 255));
  EXPECT_EQ(GetBkColor(m.dc), RGB(9, 8, 7));
  EXPECT_EQ(SetStretchBltMode(m.dc, HALFTONE), BLACKONWHITE);
  EXPECT_EQ(GetStretchBltMode(m.dc), HALFTONE);
  EXPECT_EQ(SetStretchBltMode(m.dc, 99), 0);
  EXPECT_EQ(GetBkColor(nullptr), CLR_INVALID);
  EXPECT_EQ(GetDeviceCaps(m.dc, BITSPIXEL), 32);
  // A memory DC reports the width of its bitmap, not that of the screen.
  EXPECT_EQ(GetDeviceCaps(m.dc, HORZRES), 2);
}

TEST(GdiObjects, OriginsClipAndSavedStates) {
  MemDC m(8, 8, RGB(0, 0, 0));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // The origin is added to logical coordinates: the 2 x 2 rectangle at (0, 0) covers device
  // columns 2 and 3 in rows 3 and 4. `surface().at` takes device coordinates.
  SetViewportOrgEx(m.dc, 2, 3, nullptr);
  RECT r{0, 0, 2, 2};
  FillRect(m.dc, &r, red);
  EXPECT_EQ(m.surface().at(2, 3), 0xFF0000u);
  EXPECT_EQ(m.surface().at(3, 4), 0xFF0000u);
  EXPECT_EQ(m.surface().at(1, 3), 0u);
  EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(255, 0, 0)) << "GetPixel takes logical coordinates";

  const int level = SaveDC(m.dc);
  EXPECT_EQ(level, 1);
  SetViewportOrgEx(m.dc, 0, 0, nullptr);
  EXPECT_EQ(IntersectClipRect(m.dc, 5, 5, 7, 6), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetClipBox(m.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.bottom, 6);
  RECT all{0, 0, 8, 8};
  FillRect(m.dc, &all, red);
  int reds = 0;
  for (auto p : m.surface().pixels) reds += p == 0xFF0000u;
  // Four pixels from the first fill, and two from the second, which the clip cut from 8 x 8 down
  // to columns 5 and 6 of row 5. The two areas do not overlap.
  EXPECT_EQ(reds, 4 + 2);
  EXPECT_EQ(GetPixel(m.dc, 4, 5), CLR_INVALID) << "outside the clip";
  EXPECT_TRUE(RestoreDC(m.dc, -1));
  POINT org;
  GetViewportOrgEx(m.dc, &org);
  EXPECT_EQ(org.x, 2);
  // With the origin back at (2, 3) this is device pixel (7, 7), outside the old clip; were that
  // still set, the answer would be CLR_INVALID.
  EXPECT_EQ(GetPixel(m.dc, 5, 4), RGB(0, 0, 0)) << "the clip went with the restore";
  // The restore above used up the only saved state.
  EXPECT_FALSE(RestoreDC(m.dc, -1));
  DeleteObject(red);
}

TEST(GdiWindows, WindowDcDrawsOnTheRegisteredSurfaceAndPresentsAtOnce) {
  gfx::Surface backing(10, 10, 0);
  std::vector<RECT> presented;
  WindowSurface ws;
  ws.surface = &backing;
  ws.origin_x = 3;  // a child window inside its form's surface
  ws.origin_y = 2;
  ws.width = 4;
  ws.height = 4;
  ws.present = [&](const RECT& r) { presented.push_back(r); };
  const HWND wnd = 0x5001;
  EXPECT_EQ(GetDC(wnd), nullptr) << "an unknown window has no DC";
  register_window_surface(wnd, &ws);
  HDC dc = GetDC(wnd);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc_surface(dc), &backing);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT r{-1, 1, 9, 2};  // runs past the client area on both sides
  FillRect(dc, &r, blue);
  ASSERT_EQ(presented.size(), 1u) << "presented before the call returns";
  // The rectangle handed to `present` is cut to the client area and stays in client coordinates,
  // without the origin (3, 2) added.
  EXPECT_EQ(presented[0].left, 0);
  EXPECT_EQ(presented[0].top, 1);
  EXPECT_EQ(presented[0].right, 4);
  EXPECT_EQ(presented[0].bottom, 2);
  // Client row 1 is surface row 2 + 1 = 3, and client columns 0 to 3 are surface columns 3 to 6.
  for (int x = 0; x < 10; ++x)
    EXPECT_EQ(backing.at(x, 3), (x >= 3 && x < 7) ? 0x0000FFu : 0u) << x;
  // One past the client width of 4, so refused, although the backing surface does have a pixel
  // there, at (7, 3).
  EXPECT_EQ(GetPixel(dc, 4, 1), CLR_INVALID);
  EXPECT_EQ(ReleaseDC(wnd, dc), 1);

  HDC stale = GetDC(wnd);
  unregister_window_surface(wnd);
  RECT all{0, 0, 4, 4};
  FillRect(stale, &all, GetStockObject(WHITE_BRUSH));
  // Surface (3, 2) is the client's top left pixel; the blue fill touched only row 3, so it would
  // show any white drawn through the stale DC.
  EXPECT_EQ(backing.at(3, 2), 0u) << "a window gone draws nowhere";
  EXPECT_EQ(ReleaseDC(wnd, stale), 1);
  DeleteObject(blue);
}

TEST(GdiWindows, SurfaceDcWrapsAnExistingSurface) {
  gfx::Surface s(3, 3, 0x123456);
  HDC dc = create_surface_dc(&s);
  // The surface holds red in the high byte, unlike a COLORREF, which holds it in the low one;
  // GetPixel converts between them.
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0x12, 0x34, 0x56));
  HBITMAP b = CreateCompatibleBitmap(dc, 2, 2);
  EXPECT_FALSE(bitmap_is_monochrome(b));
  EXPECT_EQ(SelectObject(dc, b), nullptr) << "only memory DCs take bitmaps";
  SetPixel(dc, 1, 1, RGB(1, 2, 3));
  EXPECT_EQ(s.at(1, 1), 0x010203u);
  DeleteObject(b);
  DeleteDC(dc);
}

}  // namespace
}  // namespace quba

namespace quba {
namespace {

// Threads that each draw with their own DCs share the handle tables safely.
TEST(GdiObjects, ThreadsDrawingWithTheirOwnDcsDoNotDisturbEachOther) {
  const std::size_t before = gdi_live_objects();
  // Each thread writes its result through its own pointer, read only after the join, so the flags
  // need no lock.
  auto work = [](COLORREF colour, bool* ok) {
    *ok = true;
    for (int i = 0; i < 200; ++i) {
      test::MemDC a(8, 8), b(8, 8);
      HBRUSH brush = CreateSolidBrush(colour);
      RECT r{0, 0, 8, 8};
      FillRect(a.dc, &r, brush);
      BitBlt(b.dc, 0, 0, 8, 8, a.dc, 0, 0, SRCCOPY);
      // Shrinks the picture into the top left quarter, so pixel (0, 0) below checks this call and
      // pixel (7, 7) the BitBlt before it.
      StretchBlt(b.dc, 0, 0, 4, 4, a.dc, 0, 0, 8, 8, SRCCOPY);
      *ok = *ok && b.at(7, 7) == colour && b.at(0, 0) == colour;
      DeleteObject(brush);
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(work, RGB(1, 2, 3), &ok1), t2(work, RGB(4, 5, 6), &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  // Comparable only after both joins, when each thread's DCs, bitmaps and brushes are gone.
  EXPECT_EQ(gdi_live_objects(), before);
}

}  // namespace
}  // namespace quba
