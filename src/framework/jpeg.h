// TJPEGImage: a JPEG picture decoded with libjpeg, drawn (stretched) on a canvas.
#pragma once

#include <memory>

#include "framework/graphics.h"

namespace quba {

class EJPEG : public EInvalidGraphic { public: using EInvalidGraphic::EInvalidGraphic; };

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  std::string ClassName() const override { return "TJPEGImage"; }
  int Width() const override;
  int Height() const override;
  // Reads the stream from its position to its end and decodes it (baseline or
  // progressive, greyscale or colour). EJPEG with libjpeg's message when it is no JPEG;
  // the image is then empty.
  void LoadFromStream(TStream& stream) override;
  // Draws into rect, scaled with area averaging when the sizes differ; an empty image
  // draws nothing.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  // The decoded picture (empty before a successful load).
  const TBitmap& Bitmap() const { return *FBitmap; }

 private:
  std::unique_ptr<TBitmap> FBitmap;
};

}  // namespace quba
