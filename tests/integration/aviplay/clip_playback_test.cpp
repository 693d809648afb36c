// The real dancer clip on a form with a picture, as the saver shows it: it plays at its
// own rate, and the screen (read back from the X server, as a user would see it) shows
// the form's picture through the clip's backdrop exactly where it lies, with no seam, and
// the figure over it.
#include <cstdio>
#include <memory>

#include "support/player_fixture.h"
#include "aviplay/avifile/avifile.h"

namespace quba::test {
namespace {

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  COLORREF At(int x, int y) const {
    const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
    return RGB(p[0], p[1], p[2]);
  }
};

// The root window as a binary PPM, through ImageMagick's import.
Screenshot TakeScreenshot() {
  Screenshot shot;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("import -window root -depth 8 ppm:-", "r"),
                                              pclose);
  if (!pipe) return shot;
  int maxval = 0;
  if (std::fscanf(pipe.get(), "P6 %d %d %d", &shot.width, &shot.height, &maxval) != 3) return shot;
  std::fgetc(pipe.get());  // the single white space after the header
  shot.rgb.resize(std::size_t(shot.width) * shot.height * 3);
  if (std::fread(shot.rgb.data(), 1, shot.rgb.size(), pipe.get()) != shot.rgb.size()) shot.width = 0;
  return shot;
}

// The clip's backdrop: the bottom-left pixel of its first frame.
COLORREF BackdropOf(const std::string& path) {
  PAVIFILE file = nullptr;
  PAVISTREAM video = nullptr;
  COLORREF key = CLR_INVALID;
  if (AVIFileOpen(&file, path.c_str(), OF_READ, nullptr) != AVIERR_OK) return key;
  AVIFileGetStream(file, &video, streamtypeVIDEO, 0);
  if (PGETFRAME frames = AVIStreamGetFrameOpen(video, nullptr)) {
    const auto* bi = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, 0));
    if (bi && bi->biBitCount == 8) {
      const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(bi) + bi->biSize);
      const BYTE index = *(reinterpret_cast<const BYTE*>(table) + 4 * bi->biClrUsed);  // bottom row first
      key = RGB(table[index].rgbRed, table[index].rgbGreen, table[index].rgbBlue);
    }
    AVIStreamGetFrameClose(frames);
  }
  AVIStreamRelease(video);
  AVIFileRelease(file);
  return key;
}

TEST(ClipPlayback, TheDancerPlaysTransparentlyOverThePictureWithNoSeam) {
  const std::string clip = std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi";
  const COLORREF backdrop = BackdropOf(clip);
  ASSERT_NE(backdrop, CLR_INVALID) << "the clip's first frame";

  TPictureForm form(nullptr, 640, 480);
  auto* player = new TTestPlayer(&form);
  player->SetParent(&form);
  player->SetBounds(200, 150, 89, 57);
  player->SetFileName(clip);
  ASSERT_TRUE(player->Opened());
  const TRect r = player->BoundsRect();  // the clip's own size now
  form.Show();
  Pump();

  player->Play(1, WORD(player->FrameCount() - 1), 1);
  EXPECT_EQ(player->FFramePeriod, 67u) << "15 frames a second";
  const auto started = std::chrono::steady_clock::now();
  PumpUntil([] { return false; }, std::chrono::milliseconds(1000));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int advanced = player->FCurrentFrame - 1;
  EXPECT_GE(advanced, 3) << "it plays";
  EXPECT_LE(advanced, int(seconds * 15) + 1) << "never faster than its own rate";

  const Screenshot shot = TakeScreenshot();
  ASSERT_GT(shot.width, r.right);
  ASSERT_GT(shot.height, r.bottom);
  // Around the player: the form's picture.
  for (int x = r.left - 5; x < r.right + 5; x += 7) {
    EXPECT_EQ(shot.At(x, r.top - 3), PictureAt(x, r.top - 3));
    EXPECT_EQ(shot.At(x, r.bottom + 2), PictureAt(x, r.bottom + 2));
  }
  // Inside: the backdrop never shows; where the figure is not, the picture shows at its
  // own place (a background shifted by one pixel would match almost nowhere).
  int picture = 0, figure = 0, backdrop_seen = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const COLORREF c = shot.At(x, y);
      if (c == backdrop) ++backdrop_seen;
      if (c == PictureAt(x, y)) ++picture;
      else ++figure;
    }
  const int area = (r.right - r.left) * (r.bottom - r.top);
  EXPECT_EQ(backdrop_seen, 0);
  EXPECT_GT(picture, area / 2) << "the picture shows through the backdrop in place";
  EXPECT_GT(figure, area / 50) << "and the dancer over it";

  ASSERT_TRUE(PumpUntil([&] { return !player->Active(); }, std::chrono::milliseconds(6000)));
  EXPECT_EQ(player->FCurrentFrame, player->FrameCount() - 1);
}

// The dancer clip made lossy by ffmpeg (MPEG-4 as XviD, H.264, Motion JPEG, each at
// ffmpeg's default quality): its backdrop comes out as many colours round magenta, and
// frame by frame the player still keys all but a sliver of it (at most 0.5 % of a frame's
// backdrop shows) and keeps the dancer (at most 1 % of its pixels lost over the clip, at
// its edge), drawn in one pass and, stretched, in steps.
TEST(ClipPlayback, LossyClipsKeyTheirWholeBackdropAndKeepTheDancer) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const std::string stock = std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi";
  const COLORREF magenta = BackdropOf(stock);
  ASSERT_EQ(magenta, RGB(255, 0, 255));
  // Where the stock clip's backdrop lies, frame by frame (top row first).
  std::vector<std::vector<bool>> backdrop;
  int w = 0, h = 0;
  {
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, stock.c_str(), OF_READ, nullptr), AVIERR_OK);
    AVIFileGetStream(file, &video, streamtypeVIDEO, 0);
    PGETFRAME frames = AVIStreamGetFrameOpen(video, nullptr);
    ASSERT_NE(frames, nullptr);
    EXPECT_FALSE(AVIStreamGetFrameLossy(frames));
    for (LONG k = 0; k < AVIStreamLength(video); ++k) {
      const auto* bi = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, k));
      ASSERT_NE(bi, nullptr);
      w = bi->biWidth, h = bi->biHeight;
      const auto* info = reinterpret_cast<const BITMAPINFO*>(bi);
      const BYTE* bits = reinterpret_cast<const BYTE*>(bi) + bi->biSize + 4 * bi->biClrUsed;
      std::vector<bool> mask(std::size_t(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask[std::size_t(y) * w + x] = GetDIBPixel(info, bits, x, y) == magenta;
      backdrop.push_back(std::move(mask));
    }
    AVIStreamGetFrameClose(frames);
    AVIStreamRelease(video);
    AVIFileRelease(file);
  }
  TempDir dir;
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {{"xvid", "-c:v mpeg4 -vtag XVID"}, {"h264", "-c:v libx264"}, {"mjpeg", "-c:v mjpeg"}};
  for (const Case& c : cases) {
    const std::string clip = dir.File(std::string(c.name) + ".avi");
    const std::string cmd = "ffmpeg -v error -y -i '" + stock + "' -an " + c.args + " '" + clip + "'";
    if (std::system(cmd.c_str()) != 0) continue;  // an encoder this ffmpeg lacks
    for (bool stretch : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (stretch ? " stretched" : ""));
      TPictureForm form(nullptr, 640, 480);
      auto* player = new TTestPlayer(&form);
      player->SetParent(&form);
      player->SetBounds(200, 150, 89, 57);
      player->SetFileName(clip);
      ASSERT_TRUE(player->Opened());
      ASSERT_EQ(player->Width(), w);
      player->SetStretch(stretch);
      form.Show();
      Pump();
      long figure = 0, lost = 0;
      for (int k = 0; k < player->FrameCount() && k < int(backdrop.size()); ++k) {
        player->FCurrentFrame = k;
        player->DrawFrame();
        HDC dc = GetDC(player->Handle());
        long shows = 0, all = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const bool picture = GetPixel(dc, x, y) == PictureAt(200 + x, 150 + y);
            if (backdrop[std::size_t(k)][std::size_t(y) * w + x]) {
              ++all;
              shows += !picture;
            } else {
              ++figure;
              lost += picture;
            }
          }
        ReleaseDC(player->Handle(), dc);
        EXPECT_LE(shows * 200, all) << "frame " << k << ": " << shows << " of " << all
                                    << " backdrop pixels show";
      }
      EXPECT_LE(lost * 100, figure) << lost << " of " << figure << " dancer pixels lost";
    }
  }
}

}  // namespace
}  // namespace quba::test
