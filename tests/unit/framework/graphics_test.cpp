// Canvas, bitmaps and JPEG pictures on memory surfaces (no display needed).
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "framework/graphics.h"
#include "framework/jpeg.h"

using namespace quba;

namespace {

// A w x h baseline JPEG: left half red, right half blue.
std::vector<unsigned char> TwoColourJpeg(int w, int h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(std::size_t(w) * 3);
  for (int x = 0; x < w; ++x) {
    bool left = x < w / 2;
    row[3 * x] = left ? 255 : 0;
    row[3 * x + 2] = left ? 0 : 255;
  }
  while (c.next_scanline < c.image_height) {
    unsigned char* rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<unsigned char> bytes(out, out + size);
  free(out);
  jpeg_destroy_compress(&c);
  return bytes;
}

bool Near(TColor c, int r, int g, int b) {
  COLORREF v = COLORREF(c);
  return std::abs(GetRValue(v) - r) < 24 && std::abs(GetGValue(v) - g) < 24 && std::abs(GetBValue(v) - b) < 24;
}

}  // namespace

TEST(Jpeg, DecodesAndDrawsStretchedOnABitmapCanvas) {
  auto bytes = TwoColourJpeg(32, 16);
  TMemoryStream stream;
  stream.Write(bytes.data(), std::int64_t(bytes.size()));
  stream.SetPosition(0);
  TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  EXPECT_EQ(jpeg.Width(), 32);
  EXPECT_EQ(jpeg.Height(), 16);

  TBitmap target;
  target.SetHeight(30);
  target.SetWidth(64);
  target.Canvas().StretchDraw(Rect(0, 0, 64, 30), &jpeg);
  EXPECT_TRUE(Near(target.Canvas().Pixel(5, 15), 255, 0, 0));
  EXPECT_TRUE(Near(target.Canvas().Pixel(58, 15), 0, 0, 255));
  // Draw at the picture's own size leaves the rest as it was (white).
  TBitmap small;
  small.SetSize(40, 20);
  small.Canvas().Draw(4, 2, &jpeg);
  EXPECT_EQ(small.Canvas().Pixel(1, 1), clWhite);
  EXPECT_TRUE(Near(small.Canvas().Pixel(6, 10), 255, 0, 0));
}

TEST(Jpeg, APictureDecodedBeforeItsDrawDrawsWhatTheDrawAloneDraws) {
  auto bytes = TwoColourJpeg(64, 40);
  auto load = [&](TJPEGImage& jpeg) {
    TMemoryStream stream;
    stream.Write(bytes.data(), std::int64_t(bytes.size()));
    stream.SetPosition(0);
    jpeg.LoadFromStream(stream);
  };
  auto draw = [](TJPEGImage& jpeg, int w, int h) {
    TBitmap target;
    target.SetSize(w, h);
    target.Canvas().StretchDraw(Rect(0, 0, w, h), &jpeg);
    return target.Surface()->pixels;
  };
  // Decoded for the size drawn (a scaled decode), for another size, for the full size.
  struct Case { int decodeW, decodeH, drawW, drawH; };
  for (Case c : {Case{20, 12, 20, 12}, Case{20, 12, 50, 30}, Case{64, 40, 64, 40}}) {
    TJPEGImage plain, early;
    load(plain);
    load(early);
    EXPECT_TRUE(early.DecodeFor(c.decodeW, c.decodeH));
    EXPECT_EQ(draw(early, c.drawW, c.drawH), draw(plain, c.drawW, c.drawH)) << c.decodeW << " " << c.drawW;
  }
  TJPEGImage empty;
  EXPECT_FALSE(empty.DecodeFor(20, 12));
}

TEST(Jpeg, ABrokenStreamRaisesAndLeavesTheImageEmpty) {
  auto bytes = TwoColourJpeg(16, 16);
  for (std::size_t keep : {std::size_t(0), std::size_t(3), bytes.size() / 2}) {
    TMemoryStream stream;
    if (keep) stream.Write(bytes.data(), std::int64_t(keep));
    stream.SetPosition(0);
    TJPEGImage jpeg;
    // Whatever libjpeg makes of it, the result is all or nothing: an EJPEG and an empty
    // image, or the whole picture (libjpeg pads a file cut short in its scans).
    try {
      jpeg.LoadFromStream(stream);
      EXPECT_EQ(jpeg.Width(), 16) << keep;
      EXPECT_EQ(jpeg.Height(), 16) << keep;
    } catch (const EJPEG& e) {
      EXPECT_TRUE(jpeg.Empty()) << keep;
      EXPECT_NE(std::string(e.what()).find("JPEG error"), std::string::npos);
    }
    if (keep < 4) {
      EXPECT_TRUE(jpeg.Empty());
    }
    TBitmap b;
    b.SetSize(4, 4);
    b.Canvas().StretchDraw(Rect(0, 0, 4, 4), &jpeg);  // draws nothing when empty
  }
}

TEST(Canvas, FillRectAndBitmapResizeKeepThePicture) {
  TBitmap b;
  b.SetSize(10, 10);
  b.Canvas().Brush().SetColor(clRed);
  b.Canvas().FillRect(Rect(2, 2, 5, 5));
  EXPECT_EQ(b.Canvas().Pixel(2, 2), clRed);
  EXPECT_EQ(b.Canvas().Pixel(5, 5), clWhite);  // right/bottom exclusive
  b.SetWidth(20);                              // grows: old pixels stay, new ones white
  EXPECT_EQ(b.Canvas().Pixel(4, 4), clRed);
  EXPECT_EQ(b.Canvas().Pixel(15, 4), clWhite);
  EXPECT_NE(b.Handle(), nullptr);
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(192, 192, 192));
  EXPECT_EQ(ColorToRGB(clWindowText), RGB(0, 0, 0));
}

// A bitmap painted through its own canvas (as the saver paints its background) draws onto
// another canvas, unscaled and stretched, while its canvas still holds it.
TEST(Canvas, ABitmapPaintedThroughItsCanvasDrawsOntoAnother) {
  TBitmap picture;
  picture.SetSize(4, 4);
  picture.Canvas().Brush().SetColor(clBlue);
  picture.Canvas().FillRect(Rect(0, 0, 4, 4));
  TBitmap target;
  target.SetSize(8, 8);
  target.Canvas().Draw(2, 2, &picture);
  EXPECT_EQ(target.Canvas().Pixel(2, 2), clBlue);
  EXPECT_EQ(target.Canvas().Pixel(5, 5), clBlue);
  EXPECT_EQ(target.Canvas().Pixel(6, 6), clWhite);
  target.Canvas().StretchDraw(Rect(0, 0, 8, 8), &picture);
  EXPECT_EQ(target.Canvas().Pixel(7, 7), clBlue);
}

// The BITMAP resource is the DIB without its file header: the pixels are found past the
// header and the 256-entry colour table, and the picture equals the same file loaded whole.
TEST(Bitmap, LoadsABitmapResourceByNameInAnyCase) {
  TBitmap fromResource;
  fromResource.SetSize(153, 113);
  fromResource.LoadFromResourceName(GetModuleHandleA(nullptr), "quba");
  ASSERT_EQ(fromResource.Width(), 160);
  ASSERT_EQ(fromResource.Height(), 120);

  std::FILE* f = std::fopen(QUBA_PREVIEW_BMP, "rb");
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char> file(1 << 20);
  file.resize(std::fread(file.data(), 1, file.size(), f));
  std::fclose(f);
  TMemoryStream stream;
  stream.Write(file.data(), std::int64_t(file.size()));
  stream.SetPosition(0);
  TBitmap fromFile;
  fromFile.LoadFromStream(stream);

  EXPECT_EQ(fromResource.Canvas().Pixel(0, 0), TColor(RGB(118, 18, 34)));
  int differ = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) differ += fromResource.Canvas().Pixel(x, y) != fromFile.Canvas().Pixel(x, y);
  EXPECT_EQ(differ, 0);
}

TEST(Bitmap, AMissingResourceIsTheResourceError) {
  TBitmap b;
  try {
    b.LoadFromResourceName(GetModuleHandleA(nullptr), "Nothing");
    FAIL() << "no error";
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource Nothing not found");
  }
}
