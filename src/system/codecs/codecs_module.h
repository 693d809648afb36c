// The entry of the decoders' module (quba-codecs.so): the two factories of codecs.h.
// Internal to src/system/codecs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/codecs/codecs.h"

namespace quba::codecs {

struct ModuleEntry {
  // sizeof(ModuleEntry) in the module's build: a module of another build is refused.
  std::size_t size;
  std::unique_ptr<VideoDecoder> (*open_video_decoder)(const VideoFormat& format);
  std::unique_ptr<AudioDecoder> (*open_audio_decoder)(const AudioFormat& format);
};

constexpr const char* kModuleFile = "quba-codecs.so";
constexpr const char* kModuleEntry = "quba_codecs_module";

}  // namespace quba::codecs
