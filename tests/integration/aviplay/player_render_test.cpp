// The player's painting: where the frame goes, the transparent frame over the captured
// background (exactly the parent's picture where the frame has its key colour, with no
// one-pixel seam), the opaque frame, and the plain fill without a clip.
#include "support/player_fixture.h"

namespace quba::test {
namespace {

constexpr std::uint32_t kKey = 0x00FF00;

COLORREF Ref(std::uint32_t rgb) { return RGB(BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb)); }

class PlayerRender : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TPictureForm(nullptr);
    player = new TTestPlayer(form);
    player->SetParent(form);
    player->SetBounds(48, 56, 89, 57);
    form->Show();
    Pump();
  }
  void TearDown() override { delete form; }

  std::string Write(const std::string& name, const TinyClip& clip) {
    std::string path = dir.File(name);
    write_tiny_avi(path, clip);
    return path;
  }

  TempDir dir;
  TPictureForm* form = nullptr;
  TTestPlayer* player = nullptr;
};

TEST_F(PlayerRender, LayoutOffsetsFollowCenterAndStretch) {
  struct Case {
    int frame_w, frame_h, control_w, control_h;
    bool center, stretch;
    int offset_x, offset_y;
  };
  const Case cases[] = {
      {160, 120, 89, 57, true, false, -35, -31},  // larger than the control: overhangs
      {40, 21, 100, 50, true, false, 30, 14},
      {40, 21, 100, 50, false, false, 0, 0},     // uncentred: top-left corner
      {40, 21, 100, 50, true, true, 0, 0},       // stretched: fills the control
  };
  for (const Case& k : cases) {
    player->SetAutoSize(false);
    player->SetFileName(Write("l" + std::to_string(k.frame_w) + ".avi",
                              numbered_clip(1, k.frame_w, k.frame_h, kKey, 1, 15)));
    player->SetBounds(48, 56, k.control_w, k.control_h);
    player->SetCenter(k.center);
    player->SetStretch(k.stretch);
    player->CalcLayout();
    EXPECT_EQ(player->FOffsetX, k.offset_x) << k.frame_w << "x" << k.frame_h;
    EXPECT_EQ(player->FOffsetY, k.offset_y) << k.frame_w << "x" << k.frame_h;
    player->SetFileName("");
  }
}

TEST_F(PlayerRender, AutoSizeTakesTheFrameSizeAndKeepsTheCorner) {
  player->SetBounds(48, 56, 100, 50);
  player->SetFileName(Write("big.avi", numbered_clip(2, 160, 120, kKey, 1, 15)));
  const TRect b = player->BoundsRect();
  EXPECT_EQ(b.left, 48);
  EXPECT_EQ(b.top, 56);
  EXPECT_EQ(b.right, 208);
  EXPECT_EQ(b.bottom, 176);
}

// The seam test: over the form's picture, every pixel of the drawn frame that has the key
// colour shows the picture at the same place of the form, and the figure shows itself.
TEST_F(PlayerRender, TransparentFrameShowsTheParentsPictureExactlyWhereTheKeyColourIs) {
  TinyClip clip = numbered_clip(3, 8, 8, kKey, 1, 15);
  clip.frames[1].at(0, 0) = 0x123456;  // a figure pixel in a corner as well
  player->SetFileName(Write("seam.avi", clip));
  ASSERT_TRUE(player->Opened());
  ASSERT_EQ(player->Width(), 8);
  player->FCurrentFrame = 1;
  player->DrawFrame();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const std::uint32_t src = clip.frames[1].pixels[std::size_t(y) * 8 + x];
      const COLORREF want = src == kKey ? PictureAt(48 + x, 56 + y) : Ref(src);
      ASSERT_EQ(player->Shown(x, y), want) << "at (" << x << ", " << y << ")";
    }
}

TEST_F(PlayerRender, TheKeyIsTheBottomLeftPixelOfTheFrame) {
  // The bottom-left pixel belongs to the figure: its colour goes transparent everywhere.
  TinyClip clip = numbered_clip(1, 8, 8, kKey, 1, 15);
  clip.frames[0].at(0, 7) = tiny_mark(0);
  player->SetFileName(Write("key.avi", clip));
  player->DrawFrame();
  EXPECT_EQ(player->Shown(4, 4), PictureAt(52, 60)) << "the block has the key colour now";
  EXPECT_EQ(player->Shown(0, 0), Ref(kKey)) << "the backdrop is no longer the key";
}

TEST_F(PlayerRender, TransparentWithoutAClipShowsTheBackgroundAlone) {
  player->DrawFrame();
  for (auto [x, y] : {std::pair{0, 0}, {88, 56}, {40, 30}})
    EXPECT_EQ(player->Shown(x, y), PictureAt(48 + x, 56 + y));
}

TEST_F(PlayerRender, ANilFrameShowsTheBackgroundAlone) {
  player->SetFileName(Write("nil.avi", numbered_clip(3, 8, 8, kKey, 1, 15)));
  player->FCurrentFrame = 40;  // beyond the clip's end
  player->DrawFrame();
  EXPECT_EQ(player->Shown(4, 4), PictureAt(52, 60));
}

TEST_F(PlayerRender, StretchedTransparentFrameFillsTheControl) {
  player->SetFileName(Write("s.avi", numbered_clip(1, 8, 8, kKey, 1, 15)));
  player->SetAutoSize(false);
  player->SetStretch(true);
  player->SetBounds(48, 56, 32, 32);
  player->DrawFrame();
  EXPECT_EQ(player->Shown(16, 16), Ref(tiny_mark(0)));
  EXPECT_EQ(player->Shown(1, 1), PictureAt(49, 57)) << "the backdrop, scaled, is still the key";
}

TEST_F(PlayerRender, OpaqueFrameIsDrawnAtItsOffsetWithItsBackdrop) {
  player->SetAutoSize(false);
  player->SetTransparent(false);
  player->SetFileName(Write("o.avi", numbered_clip(1, 8, 8, kKey, 1, 15)));
  player->SetBounds(48, 56, 20, 20);
  player->Invalidate();
  player->Update();  // erase (the strips around the frame) and paint
  player->DrawFrame();
  EXPECT_EQ(player->Shown(6 + 4, 6 + 4), Ref(tiny_mark(0)));
  EXPECT_EQ(player->Shown(6, 6), Ref(kKey)) << "opaque: the backdrop shows";
  EXPECT_EQ(player->Shown(1, 1), ColorToRGB(player->Color())) << "the strip above is Color";
}

TEST_F(PlayerRender, AtDesignTimeAnOpaqueFrameKeepsClearOfTheDottedOutline) {
  TinyClip clip;
  clip.frames.push_back(TinyFrame(8, 8, 0x0000FF));  // all blue
  player->SetComponentState(csDesigning, true);
  player->SetTransparent(false);
  player->SetFileName(Write("d.avi", clip));
  ASSERT_EQ(player->Width(), 8);
  player->DrawFrame();
  EXPECT_EQ(player->FInsetX, 1);
  EXPECT_EQ(player->FInsetY, 1);
  // The frame is drawn 2 pixels narrower and lower; the outline comes last, over it.
  EXPECT_EQ(player->Shown(0, 0), RGB(0, 0, 0)) << "the outline's first dot";
  EXPECT_EQ(player->Shown(3, 3), RGB(0, 0, 255));
  EXPECT_EQ(player->Shown(5, 5), RGB(0, 0, 255));
  EXPECT_NE(player->Shown(6, 3), RGB(0, 0, 255)) << "6 pixels wide, not 8";
  EXPECT_NE(player->Shown(3, 6), RGB(0, 0, 255)) << "6 pixels high, not 8";
  player->SetComponentState(csDesigning, false);
}

TEST_F(PlayerRender, OpaqueWithoutAClipIsAPlainFillOfColor) {
  player->SetTransparent(false);
  player->SetColor(clRed);
  player->DrawFrame();
  EXPECT_EQ(player->Shown(10, 10), RGB(255, 0, 0));
}

TEST_F(PlayerRender, MovingByOnePixelCapturesAFreshBackground) {
  player->SetFileName(Write("m.avi", numbered_clip(1, 8, 8, kKey, 1, 15)));
  player->Play(0, 0, 0);  // playing: the background is captured only when stale
  player->DrawFrame();
  ASSERT_FALSE(player->FNeedBackground);
  player->SetLeft(49);
  Pump();
  player->DrawFrame();
  EXPECT_EQ(player->Shown(0, 0), PictureAt(49, 56));
  player->Stop();
}

TEST_F(PlayerRender, NothingIsPaintedWithoutAParentOrWhileBusy) {
  player->SetFileName(Write("b.avi", numbered_clip(1, 8, 8, kKey, 1, 15)));
  player->DrawFrame();
  const COLORREF before = player->Shown(4, 4);
  player->FCurrentFrame = 40;  // would show the background alone
  player->FBusy = true;
  player->DrawFrame();
  player->FBusy = false;
  EXPECT_EQ(player->Shown(4, 4), before);
}

}  // namespace
}  // namespace quba::test
