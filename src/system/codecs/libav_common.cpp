/*
 * Sets up libavcodec decoders, feeds them packets and maps stream tags to codec ids. A session is
 * started first; its caller then fills in the context, adds the set-up bytes and opens the codec
 * before sending packets.
 */
#include "system/codecs/libav_common.h"

#include "system/codecs/codec_tags.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace quba::codecs::libav {

void quiet_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool set_extradata(AVCodecContext* ctx, std::span<const std::uint8_t> extra) {
  if (extra.empty()) return true;
  // libavcodec requires zeroed padding after the bytes, since its bit readers may run past the
  // end; the context frees this buffer, so it must come from av_malloc's family.
  auto* p = static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!p) return false;
  std::memcpy(p, extra.data(), extra.size());
  ctx->extradata = p;
  ctx->extradata_size = int(extra.size());
  return true;
}

bool Session::start(AVCodecID id, unsigned tag) {
  if (id == AV_CODEC_ID_NONE || !(codec = avcodec_find_decoder(id))) return false;
  ctx.reset(avcodec_alloc_context3(codec));
  frame.reset(av_frame_alloc());
  packet.reset(av_packet_alloc());
  if (!ctx || !frame || !packet) return false;
  ctx->codec_tag = tag;
  ctx->thread_count = 1;  // frames come out as packets go in, one call at a time
  return true;
}

int Session::send(const std::uint8_t* data, std::size_t size, std::int64_t pts) {
  // Keeps the int size plus padding from overflowing.
  if (size > std::size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return AVERROR(EINVAL);
  if (av_new_packet(packet.get(), int(size)) < 0) return AVERROR(ENOMEM);
  if (size) std::memcpy(packet->data, data, size);
  packet->pts = packet->dts = pts;
  int r = avcodec_send_packet(ctx.get(), packet.get());
  // The decoder holds its own reference to data it accepted, so the packet can be reused.
  av_packet_unref(packet.get());
  return r;
}

namespace {

unsigned upper4(unsigned tag) {
  unsigned out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    unsigned c = (tag >> shift) & 0xFF;
    // Folds any byte in 0x61 to 0x7A, even in numeric tags: 0x0161 becomes 0x0141.
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out |= c << shift;
  }
  return out;
}

}  // namespace

AVCodecID codec_for_tag(std::span<const CodecTag> table, unsigned tag) {
  for (const CodecTag& t : table)
    if (t.tag == tag) return t.id;
  const unsigned upper = upper4(tag);
  for (const CodecTag& t : table)
    if (upper4(t.tag) == upper) return t.id;
  return AV_CODEC_ID_NONE;
}

}  // namespace quba::codecs::libav
