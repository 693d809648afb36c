// What the libavcodec backends share: a decoder session, its set-up data, the library's log.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quba::codecs::libav {

// Keeps libav's log quiet (damaged input is expected and not the user's business); once.
void quiet_log();

// Copies bytes into the context's extradata, padded as libavcodec wants.
bool set_extradata(AVCodecContext* ctx, std::span<const std::uint8_t> extra);

struct ContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// One decoder at work: its context, and the packet and frame it passes through.
struct Session {
  const AVCodec* codec = nullptr;
  std::unique_ptr<AVCodecContext, ContextDeleter> ctx;
  std::unique_ptr<AVFrame, FrameDeleter> frame;
  std::unique_ptr<AVPacket, PacketDeleter> packet;

  // Sets up the decoder of `id` for a stream stored with `tag`, on one thread; false
  // when libavcodec has no such decoder. The caller fills in the context and opens it.
  bool start(AVCodecID id, unsigned tag);
  // Sends a copy of the bytes (padded as libavcodec wants) as one packet: libavcodec's
  // result, or an error when the copy cannot be made.
  // The packet carries `pts` as its time stamp.
  int send(const std::uint8_t* data, std::size_t size, std::int64_t pts = AV_NOPTS_VALUE);
};

}  // namespace quba::codecs::libav
