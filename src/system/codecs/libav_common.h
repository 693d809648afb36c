// What the libavcodec backends share: the codec context set-up and the library's log.
#pragma once

#include <cstdint>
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

}  // namespace quba::codecs::libav
