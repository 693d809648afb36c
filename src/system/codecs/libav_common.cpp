#include "system/codecs/libav_common.h"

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
  auto* p = static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!p) return false;
  std::memcpy(p, extra.data(), extra.size());
  ctx->extradata = p;
  ctx->extradata_size = int(extra.size());
  return true;
}

}  // namespace quba::codecs::libav
