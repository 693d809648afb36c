// TJPEGImage: a JPEG picture decoded with libjpeg, drawn (stretched) on a canvas.
#pragma once

#include <memory>
#include <vector>

#include "framework/graphics.h"

namespace quba {

class EJPEG : public EInvalidGraphic { public: using EInvalidGraphic::EInvalidGraphic; };

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  std::string ClassName() const override { return "TJPEGImage"; }
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // Reads the stream from its position to its end and reads the picture's header
  // (baseline or progressive, greyscale or colour); the picture itself is decoded when it
  // is first drawn. EJPEG with libjpeg's message when it is no JPEG; the image is then
  // empty.
  void LoadFromStream(TStream& stream) override;
  // Draws into rect, scaled with area averaging when the sizes differ; an empty image
  // draws nothing. The picture is decoded for the size it is drawn at: where rect is
  // smaller, with libjpeg's scaled decoding at the least scale of n/8 whose picture still
  // covers rect (far less to decode and to average), then averaged down to rect. The
  // decoded picture is kept for the next draw at that scale. A picture that cannot be
  // decoded draws nothing, and the image becomes empty.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  // The picture at its full size (decoded on first use; empty when there is none).
  const TBitmap& Bitmap();
  // Decodes the picture now for a draw into a rectangle of w x h, which then only averages
  // it (the draw decodes it itself otherwise). False when it cannot be decoded: the image
  // is then empty.
  bool DecodeFor(int w, int h);

 private:
  // Decodes at n/8 of the full size into FBitmap unless it holds that scale already.
  bool Decode(int eighths);
  void Clear();

  std::vector<unsigned char> FData;  // the file, as read
  int FWidth = 0, FHeight = 0;
  int FEighths = 0;  // the scale of the picture in FBitmap (0: none decoded)
  std::unique_ptr<TBitmap> FBitmap;
};

}  // namespace quba
