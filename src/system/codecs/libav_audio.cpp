// Sound tracks through libavcodec: the WAVEFORMATEX tag picks the decoder from libavformat's
// table of WAV tags. The track is fed as one byte stream, whatever its chunks: through the
// codec's parser where it has one (MP3), else in whole blocks of block_align bytes. Samples
// come out as 16-bit interleaved PCM, converted as libswresample does by default.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "system/codecs/codecs.h"
#include "system/codecs/codecs_module.h"
#include "system/codecs/libav_common.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace quba::codecs {

namespace {

using namespace libav;

// Upper bound on the blocks put into one packet when the codec has no parser.
constexpr std::size_t kBlocksPerPacket = 64;

// Reads sample i of channel ch as 16 bits. Planar frames hold one plane per channel; packed ones
// interleave the channels in plane 0, so in stereo sample 3 of channel 1 is element 3 * 2 + 1 = 7.
std::int16_t to_s16(const AVFrame& f, AVSampleFormat fmt, int ch, int i, int channels) {
  const bool planar = av_sample_fmt_is_planar(fmt);
  const int bytes = av_get_bytes_per_sample(fmt);
  const std::uint8_t* p = planar ? f.extended_data[ch] + std::ptrdiff_t(i) * bytes
                                 : f.extended_data[0] + (std::ptrdiff_t(i) * channels + ch) * bytes;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      // Unsigned bytes are centred on 0x80: 0x80 becomes 0, 0xFF becomes 32512 and 0 becomes
      // -32768.
      return std::int16_t((int(*p) - 0x80) * 256);
    case AV_SAMPLE_FMT_S16: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case AV_SAMPLE_FMT_S32: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      // Keeps the top 16 bits; the low ones are cut off, not rounded.
      return std::int16_t(v >> 16);
    }
    case AV_SAMPLE_FMT_S64: {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      return std::int16_t(v >> 48);
    }
    case AV_SAMPLE_FMT_FLT: {
      float v;
      std::memcpy(&v, p, 4);
      // Full scale needs the clamp: 1.0 scales to 32768, one more than 16 bits can hold, and
      // becomes 32767.
      return std::int16_t(std::clamp<long>(std::lrintf(v * 32768.0f), -32768, 32767));
    }
    case AV_SAMPLE_FMT_DBL: {
      double v;
      std::memcpy(&v, p, 8);
      return std::int16_t(std::clamp<long>(std::lrint(v * 32768.0), -32768, 32767));
    }
    default:
      return 0;
  }
}

// Runs open(), then feed() for each piece, then finish(). Bytes pass through the parser or
// pending_ into send(), and decoded frames through receive() into append(), which fills pcm_ and
// sets full_ at the limit; full_ then stops the loops above it.
class LibavAudioDecoder final : public AudioDecoder {
 public:
  ~LibavAudioDecoder() override {
    // The parser is not part of the session, so it is closed here; the session's members free
    // themselves afterwards.
    if (parser_) av_parser_close(parser_);
  }

  bool open(const AudioFormat& f, std::size_t max_pcm_bytes) {
    if (is_plain_sound(f.tag)) return false;
    if (f.channels <= 0 || f.channels > 64 || f.rate <= 0) return false;
    const AVCodecTag* tables[] = {avformat_get_riff_audio_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tables, f.tag);
    if (!s_.start(id, f.tag)) return false;
    AVCodecContext* ctx = s_.ctx.get();
    // These stream fields have to be set before avcodec_open2, since decoders read them while
    // opening.
    ctx->sample_rate = f.rate;
    av_channel_layout_default(&ctx->ch_layout, f.channels);
    ctx->block_align = std::max(f.block_align, 0);
    ctx->bits_per_coded_sample = f.bits;
    ctx->bit_rate = std::int64_t(f.bytes_per_second) * 8;
    if (!set_extradata(ctx, f.extra)) return false;
    if (avcodec_open2(ctx, s_.codec, nullptr) < 0) return false;
    // Null when the codec has no parser; feed() then cuts the track by block_ instead.
    parser_ = av_parser_init(id);
    // What the codec found while opening wins over the stored header, which only fills the gaps.
    channels_ = ctx->ch_layout.nb_channels > 0 ? ctx->ch_layout.nb_channels : f.channels;
    rate_ = ctx->sample_rate > 0 ? ctx->sample_rate : f.rate;
    // At least 1, because feed() divides by it and relies on it to advance.
    block_ = std::size_t(std::max(f.block_align, 1));
    max_pcm_ = max_pcm_bytes;
    return true;
  }

  bool feed(const std::uint8_t* data, std::size_t size) override {
    if (full_) return false;
    if (parser_) {
      while (size > 0 && !full_) {
        // The parser gathers input across calls and sets out_size only when it has a whole packet,
        // so a call may consume bytes and give nothing.
        std::uint8_t* out = nullptr;
        int out_size = 0;
        int used = av_parser_parse2(parser_, s_.ctx.get(), &out, &out_size, data,
                                    int(std::min<std::size_t>(size, 1 << 20)), AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        // A parser error drops the rest of this piece, but the track goes on with the next one.
        if (used < 0) return !full_;
        data += used;
        size -= std::size_t(used);
        if (out_size > 0) send(out, std::size_t(out_size));
        // Neither input taken nor output given: another round would loop for ever.
        if (used == 0 && out_size == 0) break;
      }
      return !full_;
    }
    pending_.insert(pending_.end(), data, data + size);
    const std::size_t packet = block_ * kBlocksPerPacket;
    std::size_t at = 0;
    while (!full_ && pending_.size() - at >= block_) {
      // Whole blocks only. With blocks of 1000 bytes and 150500 pending, packets of 64000, 64000
      // and 22000 go out, and 500 bytes wait for the next piece.
      std::size_t n = std::min(packet, (pending_.size() - at) / block_ * block_);
      send(pending_.data() + at, n);
      at += n;
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(at));
    return !full_;
  }

  void finish() override {
    if (!full_ && parser_) {
      std::uint8_t* out = nullptr;
      int out_size = 0;
      // Empty input tells the parser that the stream has ended, so it gives up the last packet it
      // was still holding.
      av_parser_parse2(parser_, s_.ctx.get(), &out, &out_size, nullptr, 0, AV_NOPTS_VALUE,
                       AV_NOPTS_VALUE, 0);
      if (out_size > 0) send(out, std::size_t(out_size));
    }
    // An incomplete last block is dropped.
    pending_.clear();
    // A null packet puts the decoder into draining, and receive() then collects the frames it held
    // back.
    if (!full_ && avcodec_send_packet(s_.ctx.get(), nullptr) == 0) receive();
  }

 private:
  void send(const std::uint8_t* data, std::size_t size) {
    // A packet the decoder refuses is skipped, as a player skips a damaged frame.
    int r = s_.send(data, size);
    if (r == 0 || r == AVERROR(EAGAIN)) receive();
  }

  void receive() {
    while (!full_ && avcodec_receive_frame(s_.ctx.get(), s_.frame.get()) == 0) {
      append(*s_.frame);
      av_frame_unref(s_.frame.get());
    }
  }

  void append(const AVFrame& f) {
    // Frames whose layout differs from the track's first are not mixed in.
    if (f.ch_layout.nb_channels != channels_ || f.nb_samples <= 0) return;
    const auto fmt = AVSampleFormat(f.format);
    const std::size_t frame_bytes = std::size_t(channels_) * 2;
    std::size_t n = std::size_t(f.nb_samples);
    // The inner min keeps the unsigned subtraction from wrapping. Only whole frames count: a limit
    // of 1001 bytes in stereo has room for 250 frames, or 1000 bytes.
    std::size_t room = (max_pcm_ - std::min(max_pcm_, pcm_.size())) / frame_bytes;
    // Filling the room exactly also ends the track.
    if (n >= room) {
      n = room;
      full_ = true;
    }
    std::size_t at = pcm_.size();
    pcm_.resize(at + n * frame_bytes);
    std::uint8_t* out = pcm_.data() + at;
    for (std::size_t i = 0; i < n; ++i) {
      for (int ch = 0; ch < channels_; ++ch) {
        std::int16_t v = to_s16(f, fmt, ch, int(i), channels_);
        *out++ = std::uint8_t(v);
        *out++ = std::uint8_t(std::uint16_t(v) >> 8);
      }
    }
  }

  Session s_;
  AVCodecParserContext* parser_ = nullptr;
  std::vector<std::uint8_t> pending_;
  std::size_t block_ = 1;
  std::size_t max_pcm_ = 0;
  bool full_ = false;
};

}  // namespace

std::unique_ptr<AudioDecoder> open_audio_decoder(const AudioFormat& format,
                                                 std::size_t max_pcm_bytes) {
  // Quieted before open(), so that messages from setting up the codec are silenced too.
  quiet_log();
  auto d = std::make_unique<LibavAudioDecoder>();
  if (!d->open(format, max_pcm_bytes)) return nullptr;
  return d;
}

}  // namespace quba::codecs
