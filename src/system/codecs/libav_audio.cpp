// Sound tracks through libavcodec: the WAVEFORMATEX tag picks the decoder from the table of
// WAV tags ffmpeg's AVI reader uses (codec_tags.h); an extensible header's sub-format GUID
// names it (a standard GUID by the tag it carries, the few others by the table below). A track
// stored a packet per chunk is fed a packet at a time, through the codec's parser where it has one
// that takes such packets (MP3, AC-3); AAC (raw frames set up by the AudioSpecificConfig in the
// format's extra bytes) and FLAC go to the decoder as they are, as ffmpeg's AVI reader gives them.
// A byte stream goes through the parser, or in whole blocks of block_align bytes.
// Samples come out as 16-bit interleaved PCM, converted as libswresample does by default.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "system/codecs/codec_tags.h"
#include "system/codecs/codecs.h"
#include "system/codecs/codecs_module.h"
#include "system/codecs/libav_common.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace quba::codecs {

namespace {

using namespace libav;

// Upper bound on the blocks put into one packet when the codec has no parser.
constexpr std::size_t kBlocksPerPacket = 64;

// Sub-format GUIDs that are not of the standard form, as libavformat's WAV reader knows them.
struct GuidCodec {
  AVCodecID id;
  std::uint8_t guid[16];
};
// clang-format off
constexpr GuidCodec kGuidCodecs[] = {
    {AV_CODEC_ID_AC3, {0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}},
    {AV_CODEC_ID_MP2, {0x2B, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}},
    {AV_CODEC_ID_EAC3, {0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}},
    {AV_CODEC_ID_ATRAC3P, {0xBF, 0xAA, 0x23, 0xE9, 0x58, 0xCB, 0x71, 0x44, 0xA1, 0x19, 0xFF, 0xFA, 0x01, 0xE4, 0xCE, 0x62}},
};
// clang-format on

// The codec of a format: by its tag, or by the sub-format of an extensible header. `extra`
// becomes the codec's own set-up bytes (after the extensible part).
AVCodecID codec_of(const AudioFormat& f, std::span<const std::uint8_t>* extra) {
  *extra = f.extra;
  std::uint16_t tag = f.tag;
  if (f.tag == kExtensibleTag) {
    if (f.extra.size() < kExtensibleBytes) return AV_CODEC_ID_NONE;
    *extra = f.extra.subspan(kExtensibleBytes);
    tag = sound_tag(f);
    if (tag == 0) {
      const std::uint8_t* guid = f.extra.data() + 6;
      for (const GuidCodec& g : kGuidCodecs)
        if (std::memcmp(g.guid, guid, 16) == 0) return g.id;
      return AV_CODEC_ID_NONE;
    }
  }
  return codec_for_tag(kRiffAudioTags, tag);
}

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

class LibavAudioDecoder final : public AudioDecoder {
 public:
  ~LibavAudioDecoder() override { close_parser(); }

  bool open(const AudioFormat& f) {
    if (is_plain_sound(f)) return false;
    if (f.channels <= 0 || f.channels > 64 || f.rate <= 0) return false;
    format_ = f;
    stored_extra_.assign(f.extra.begin(), f.extra.end());
    format_.extra = stored_extra_;
    std::span<const std::uint8_t> extra;
    id_ = codec_of(format_, &extra);
    extra_.assign(extra.begin(), extra.end());
    if (!start()) return false;
    AVCodecContext* ctx = s_.ctx.get();
    channels_ = ctx->ch_layout.nb_channels > 0 ? ctx->ch_layout.nb_channels : f.channels;
    rate_ = ctx->sample_rate > 0 ? ctx->sample_rate : f.rate;
    block_ = std::size_t(std::max(f.block_align, 1));
    return true;
  }

  bool parsed() const override { return parser_ != nullptr; }

  std::int64_t samples_in(std::size_t bytes) const override {
    if (parser_ || bytes > std::size_t(INT32_MAX)) return 0;
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par) return 0;
    std::int64_t n = 0;
    if (avcodec_parameters_from_context(par, s_.ctx.get()) >= 0)
      n = av_get_audio_frame_duration2(par, int(bytes));
    avcodec_parameters_free(&par);
    return std::max<std::int64_t>(n, 0);
  }

  bool restart() override {
    close_parser();
    pending_.clear();
    pcm_.clear();
    return start();
  }

  void feed(const std::uint8_t* data, std::size_t size) override {
    if (size == 0) return;
    if (parser_) {
      // The parser reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past what it is given:
      // it gets a copy followed by that many zeros.
      padded_.assign(data, data + size);
      padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      data = padded_.data();
      while (size > 0) {
        std::uint8_t* out = nullptr;
        int out_size = 0;
        int used = av_parser_parse2(parser_, s_.ctx.get(), &out, &out_size, data,
                                    int(std::min<std::size_t>(size, 1 << 20)), AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        if (used < 0) return;
        data += used;
        size -= std::size_t(used);
        if (out_size > 0) send(out, std::size_t(out_size));
        if (used == 0 && out_size == 0) break;
      }
      return;
    }
    if (format_.packets) {
      send(data, size);
      return;
    }
    pending_.insert(pending_.end(), data, data + size);
    const std::size_t packet = block_ * kBlocksPerPacket;
    std::size_t at = 0;
    while (pending_.size() - at >= block_) {
      std::size_t n = std::min(packet, (pending_.size() - at) / block_ * block_);
      send(pending_.data() + at, n);
      at += n;
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(at));
  }

  void finish() override {
    if (parser_) {
      std::uint8_t* out = nullptr;
      int out_size = 0;
      av_parser_parse2(parser_, s_.ctx.get(), &out, &out_size, nullptr, 0, AV_NOPTS_VALUE,
                       AV_NOPTS_VALUE, 0);
      if (out_size > 0) send(out, std::size_t(out_size));
    }
    pending_.clear();
    if (avcodec_send_packet(s_.ctx.get(), nullptr) == 0) receive();
  }

 private:
  // A fresh decoder (and parser) for the format.
  bool start() {
    close_parser();
    s_ = Session{};
    if (!s_.start(id_, sound_tag(format_))) return false;
    AVCodecContext* ctx = s_.ctx.get();
    ctx->sample_rate = format_.rate;
    av_channel_layout_default(&ctx->ch_layout, format_.channels);
    ctx->block_align = std::max(format_.block_align, 0);
    ctx->bits_per_coded_sample = format_.bits;
    ctx->bit_rate = std::int64_t(format_.bytes_per_second) * 8;
    if (!set_extradata(ctx, extra_)) return false;
    if (avcodec_open2(ctx, s_.codec, nullptr) < 0) return false;
    // Raw AAC frames and FLAC frames as stored a packet per chunk are whole already; the
    // AAC parser wants ADTS headers the frames do not have.
    const bool whole = format_.packets && (id_ == AV_CODEC_ID_AAC || id_ == AV_CODEC_ID_FLAC);
    if (!whole) parser_ = av_parser_init(id_);
    return true;
  }

  void close_parser() {
    if (parser_) av_parser_close(parser_);
    parser_ = nullptr;
  }

  void send(const std::uint8_t* data, std::size_t size) {
    // A packet the decoder refuses is skipped, as a player skips a damaged frame.
    int r = s_.send(data, size);
    if (r == 0 || r == AVERROR(EAGAIN)) receive();
  }

  void receive() {
    while (avcodec_receive_frame(s_.ctx.get(), s_.frame.get()) == 0) {
      append(*s_.frame);
      av_frame_unref(s_.frame.get());
    }
  }

  void append(const AVFrame& f) {
    if (f.nb_samples <= 0 || f.ch_layout.nb_channels <= 0) return;
    if (!layout_fixed_) {
      // The first frame sets the layout: a stream may hold more than its format says (the
      // doubled rate of HE-AAC, a channel count the header got wrong).
      layout_fixed_ = true;
      channels_ = f.ch_layout.nb_channels;
      if (f.sample_rate > 0) rate_ = f.sample_rate;
    }
    // Frames whose layout differs from the track's first are not mixed in.
    if (f.ch_layout.nb_channels != channels_) return;
    const auto fmt = AVSampleFormat(f.format);
    const std::size_t n = std::size_t(f.nb_samples);
    std::size_t at = pcm_.size();
    pcm_.resize(at + n * std::size_t(channels_) * 2);
    std::uint8_t* out = pcm_.data() + at;
    for (std::size_t i = 0; i < n; ++i) {
      for (int ch = 0; ch < channels_; ++ch) {
        std::int16_t v = to_s16(f, fmt, ch, int(i), channels_);
        *out++ = std::uint8_t(v);
        *out++ = std::uint8_t(std::uint16_t(v) >> 8);
      }
    }
  }

  AudioFormat format_;  // its extra bytes are stored_extra_
  std::vector<std::uint8_t> stored_extra_;
  std::vector<std::uint8_t> extra_;  // the codec's set-up bytes
  AVCodecID id_ = AV_CODEC_ID_NONE;
  Session s_;
  AVCodecParserContext* parser_ = nullptr;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> padded_;  // the piece the parser reads
  std::size_t block_ = 1;
  bool layout_fixed_ = false;
};

}  // namespace

std::unique_ptr<AudioDecoder> open_audio_decoder(const AudioFormat& format) {
  quiet_log();
  auto d = std::make_unique<LibavAudioDecoder>();
  if (!d->open(format)) return nullptr;
  return d;
}

}  // namespace quba::codecs
