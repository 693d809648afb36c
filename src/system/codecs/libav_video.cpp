// Video frames through libavcodec: the FourCC picks the decoder from libavformat's tables of
// AVI and QuickTime FourCCs; palette-based output stays palette indexes, everything else is converted to
// B, G, R with libswscale (bicubic, as the ffmpeg command line does) and flipped bottom-up.
#include <algorithm>
#include <cstring>
#include <memory>

#include "system/codecs/codecs.h"
#include "system/codecs/libav_common.h"

extern "C" {
#include <libavformat/avformat.h>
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
    const AVCodecTag* riff[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecTag* mov[] = {avformat_get_mov_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(riff, f.fourcc);
    if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(mov, f.fourcc);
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
    return true;
  }

  Layout layout() const override { return layout_; }
  bool intra_only() const override { return intra_only_; }
  void restart() override { avcodec_flush_buffers(s_.ctx.get()); }

  bool decode(const std::uint8_t* data, std::size_t size, const Picture& out) override {
    int r = s_.send(data, size);
    if (r < 0) return false;
    bool ok = true;
    while ((r = avcodec_receive_frame(s_.ctx.get(), s_.frame.get())) == 0) {
      ok = paint(*s_.frame, out);
      av_frame_unref(s_.frame.get());
    }
    return ok && (r == AVERROR(EAGAIN) || r == AVERROR_EOF);
  }

 private:
  bool paint(const AVFrame& f, const Picture& out) {
    if (f.width <= 0 || f.height <= 0) return false;
    if (layout_ == Layout::Indexed8) {
      if (f.format != AV_PIX_FMT_PAL8 && f.format != AV_PIX_FMT_GRAY8) return false;
      const int w = std::min(f.width, out.width), h = std::min(f.height, out.height);
      for (int y = 0; y < h; ++y)
        std::memcpy(out.bits + std::size_t(out.height - 1 - y) * out.stride,
                    f.data[0] + std::ptrdiff_t(y) * f.linesize[0], std::size_t(w));
      return true;
    }
    sws_ = sws_getCachedContext(sws_, f.width, f.height, AVPixelFormat(f.format), out.width,
                                out.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                nullptr);
    if (!sws_) return false;
    // The last row first with a negative stride: the picture lands bottom-up.
    std::uint8_t* dst[4] = {out.bits + std::size_t(out.height - 1) * out.stride, nullptr,
                            nullptr, nullptr};
    int dst_stride[4] = {-int(out.stride), 0, 0, 0};
    return sws_scale(sws_, f.data, f.linesize, 0, f.height, dst, dst_stride) == out.height;
  }

  Session s_;
  SwsContext* sws_ = nullptr;
  Layout layout_ = Layout::Bgr24;
  bool intra_only_ = false;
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
