// Every compressed format the library has no decoder of its own for, through libavcodec
// (system/codecs): the stream's FourCC picks the codec; palette-based codecs paint palette
// indexes, the others B, G, R. A FourCC libavcodec does not know is not taken. Codecs that
// hold pictures back are driven frame by frame through the frame source's look-ahead.
#include "aviplay/avifile/decoders/decoder.h"
#include "system/codecs/codecs.h"

namespace quba::avi {

namespace {

codecs::Picture picture(const Canvas& c) { return {c.bits, c.width, c.height, c.stride}; }

class LibavDecoder final : public FrameDecoder {
 public:
  explicit LibavDecoder(std::unique_ptr<codecs::VideoDecoder> d) : d_(std::move(d)) {}
  CanvasKind kind() const override {
    return d_->layout() == codecs::Layout::Indexed8 ? CanvasKind::Indexed8 : CanvasKind::Bgr24;
  }
  bool intra_only() const override { return d_->intra_only(); }
  void restart() override { d_->restart(); }
  bool decode(const std::uint8_t* data, std::size_t size, const Canvas& canvas) override {
    return d_->decode(data, size, picture(canvas));
  }
  bool lossy() const override { return d_->lossy(); }
  bool delays() const override { return d_->delays(); }
  bool send(const std::uint8_t* data, std::size_t size, std::int64_t tag) override {
    return d_->send(data, size, tag);
  }
  void finish() override { d_->finish(); }
  bool next(std::int64_t* tag) override { return d_->next(tag); }
  bool paint(const Canvas& canvas) override { return d_->paint(picture(canvas)); }

 private:
  std::unique_ptr<codecs::VideoDecoder> d_;
};

std::unique_ptr<FrameDecoder> create_libav(const BITMAPINFOHEADER& f,
                                           std::span<const std::uint8_t> extra) {
  // Uncompressed and RLE frames are for the library's own decoders.
  if (f.biCompression == BI_RGB || f.biCompression == BI_RLE8 || f.biCompression == BI_RLE4)
    return nullptr;
  codecs::VideoFormat vf;
  vf.fourcc = f.biCompression;
  vf.width = int(f.biWidth);
  vf.height = f.biHeight < 0 ? -int(f.biHeight) : int(f.biHeight);
  vf.bit_count = f.biBitCount;
  vf.extra = extra;
  auto d = codecs::open_video_decoder(vf);
  if (!d) return nullptr;
  return std::make_unique<LibavDecoder>(std::move(d));
}

}  // namespace

extern const DecoderEntry kLibavDecoder = {"libav", &create_libav};

}  // namespace quba::avi
