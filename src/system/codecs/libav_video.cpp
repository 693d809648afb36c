// Video frames through libavcodec: the FourCC picks the decoder from libavformat's tables of
// AVI and QuickTime FourCCs (codec_tags.h); palette-based output stays palette indexes, everything
// else is converted to B, G, R with libswscale (bicubic, with the stream's colour matrix and range,
// as the ffmpeg command line does) and flipped bottom-up. Codecs that hold pictures back
// keep the pictures that came out in a queue, each tagged with the frame that carried it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "system/codecs/codec_tags.h"
#include "system/codecs/codecs.h"
#include "system/codecs/libav_common.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace quba::codecs {

namespace {

using namespace libav;

class LibavVideoDecoder final : public VideoDecoder {
 public:
  ~LibavVideoDecoder() override { sws_freeContext(sws_); }

  bool open(const VideoFormat& f) {
    // The AVI FourCCs first, then the QuickTime ones, as ffmpeg's AVI reader looks them up.
    AVCodecID id = codec_for_tag(kRiffVideoTags, f.fourcc);
    if (id == AV_CODEC_ID_NONE) id = codec_for_tag(kMovVideoTags, f.fourcc);
    if (!s_.start(id, f.fourcc)) return false;
    AVCodecContext* ctx = s_.ctx.get();
    ctx->width = f.width;
    ctx->height = f.height;
    ctx->bits_per_coded_sample = f.bit_count;
    // A bitstream naming a far bigger picture than the file is refused, not allocated.
    std::int64_t most = 4 * (std::int64_t(f.width) + 64) * (std::int64_t(f.height) + 64);
    ctx->max_pixels = std::min<std::int64_t>(most, INT32_MAX);
    if (!set_extradata(ctx, f.extra)) return false;
    if (avcodec_open2(ctx, s_.codec, nullptr) < 0) return false;
    layout_ = ctx->pix_fmt == AV_PIX_FMT_PAL8 ? Layout::Indexed8 : Layout::Bgr24;
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    intra_only_ = d && (d->props & AV_CODEC_PROP_INTRA_ONLY);
    // Lossy unless the codec is lossless only (H.264, for one, is marked both).
    lossy_ = !d || (d->props & AV_CODEC_PROP_LOSSY) || !(d->props & AV_CODEC_PROP_LOSSLESS);
    // Codecs that may hold pictures back (B-frames, or MPEG-1/2 showing a picture when the
    // next one arrives) are told apart by the library itself.
    delays_ = !intra_only_ && (s_.codec->capabilities & AV_CODEC_CAP_DELAY);
    return true;
  }

  Layout layout() const override { return layout_; }
  bool intra_only() const override { return intra_only_; }
  bool lossy() const override { return lossy_; }
  bool delays() const override { return delays_; }
  void restart() override {
    avcodec_flush_buffers(s_.ctx.get());
    waiting_.clear();
    current_.reset();
    finished_ = false;
  }

  bool decode(const std::uint8_t* data, std::size_t size, const Picture& out) override {
    int r = s_.send(data, size);
    if (r < 0) return false;
    bool ok = true;
    while ((r = avcodec_receive_frame(s_.ctx.get(), s_.frame.get())) == 0) {
      ok = paint_frame(*s_.frame, out);
      av_frame_unref(s_.frame.get());
    }
    return ok && (r == AVERROR(EAGAIN) || r == AVERROR_EOF);
  }

  bool send(const std::uint8_t* data, std::size_t size, std::int64_t tag) override {
    if (finished_) return false;
    const int r = s_.send(data, size, tag);
    // A full decoder (it still holds pictures to give) takes the packet once they are out.
    if (r == AVERROR(EAGAIN)) {
      collect();
      return s_.send(data, size, tag) >= 0 && collect();
    }
    return r >= 0 && collect();
  }

  void finish() override {
    if (finished_) return;
    finished_ = true;
    avcodec_send_packet(s_.ctx.get(), nullptr);
    collect();
  }

  bool next(std::int64_t* tag) override {
    if (waiting_.empty()) return false;
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    *tag = current_->pts == AV_NOPTS_VALUE ? -1 : current_->pts;
    return true;
  }

  bool paint(const Picture& out) override { return current_ && paint_frame(*current_, out); }

 private:
  // Moves the pictures the decoder has ready into the queue; false on a decoding error.
  bool collect() {
    for (;;) {
      std::unique_ptr<AVFrame, FrameDeleter> f(av_frame_alloc());
      if (!f) return false;
      const int r = avcodec_receive_frame(s_.ctx.get(), f.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      waiting_.push_back(std::move(f));
    }
  }

  bool paint_frame(const AVFrame& f, const Picture& out) {
    if (f.width <= 0 || f.height <= 0) return false;
    if (layout_ == Layout::Indexed8) {
      if (f.format != AV_PIX_FMT_PAL8 && f.format != AV_PIX_FMT_GRAY8) return false;
      const int w = std::min(f.width, out.width), h = std::min(f.height, out.height);
      for (int y = 0; y < h; ++y)
        std::memcpy(out.bits + std::size_t(out.height - 1 - y) * out.stride,
                    f.data[0] + std::ptrdiff_t(y) * f.linesize[0], std::size_t(w));
      return true;
    }
    if (!scaler_for(f, out)) return false;
    // The last row first with a negative stride: the picture lands bottom-up.
    std::uint8_t* dst[4] = {out.bits + std::size_t(out.height - 1) * out.stride, nullptr,
                            nullptr, nullptr};
    int dst_stride[4] = {-int(out.stride), 0, 0, 0};
    return sws_scale(sws_, f.data, f.linesize, 0, f.height, dst, dst_stride) == out.height;
  }

  // The scaler for this picture, made again when its size, format, colour matrix or range
  // changes. The matrix and range are the stream's, as ffmpeg's own conversion takes them:
  // the picture's matrix (BT.601 when it names none or one the scaler does not know), full
  // range only when the picture says so (the yuvj formats are full range by themselves).
  bool scaler_for(const AVFrame& f, const Picture& out) {
    const ScalerKey key{f.width, f.height, f.format, out.width, out.height, f.colorspace,
                        f.color_range};
    if (sws_ && key == key_) return true;
    sws_freeContext(sws_);
    sws_ = sws_getContext(f.width, f.height, AVPixelFormat(f.format), out.width, out.height,
                          AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    key_ = key;
    int* inv_table = nullptr;
    int* table = nullptr;
    int in_full = 0, out_full = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws_, &inv_table, &in_full, &table, &out_full, &brightness,
                                 &contrast, &saturation) < 0)
      return true;  // RGB in: no matrix to give
    int cs = f.colorspace;
    if (cs < 1 || cs > 10 || cs == AVCOL_SPC_YCGCO) cs = AVCOL_SPC_BT470BG;
    const int* coefficients = sws_getCoefficients(cs);
    if (f.color_range != AVCOL_RANGE_UNSPECIFIED) in_full = f.color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(sws_, coefficients, in_full, coefficients, out_full, brightness,
                             contrast, saturation);
    return true;
  }

  struct ScalerKey {
    int w = 0, h = 0, format = -1, out_w = 0, out_h = 0;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    bool operator==(const ScalerKey&) const = default;
  };

  Session s_;
  SwsContext* sws_ = nullptr;
  ScalerKey key_;
  Layout layout_ = Layout::Bgr24;
  bool intra_only_ = false;
  bool lossy_ = true;
  bool delays_ = false;
  bool finished_ = false;
  std::deque<std::unique_ptr<AVFrame, FrameDeleter>> waiting_;
  std::unique_ptr<AVFrame, FrameDeleter> current_;
};

}  // namespace

std::unique_ptr<VideoDecoder> open_video_decoder(const VideoFormat& format) {
  if (format.width <= 0 || format.height <= 0) return nullptr;
  quiet_log();
  auto d = std::make_unique<LibavVideoDecoder>();
  if (!d->open(format)) return nullptr;
  return d;
}

}  // namespace quba::codecs
