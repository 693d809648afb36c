// The program's side of codecs.h: the decoders live in the module quba-codecs.so, loaded
// the first time a clip needs one, so libavcodec and everything it pulls in stay out of
// the program's start. Without the module no compressed format has a decoder; why is
// said once on stderr.
#include <cstdio>
#include <string>

#include "system/codecs/codecs_module.h"
#include "system/kernel/program_module.h"

namespace quba::codecs {
namespace {

const ModuleEntry* module() {
  static const ModuleEntry* const entry = [] () -> const ModuleEntry* {
    std::string error;
    auto get = reinterpret_cast<const ModuleEntry* (*)()>(kernel::program_module_symbol(kModuleFile, kModuleEntry, error));
    const ModuleEntry* e = get ? get() : nullptr;
    if (e && e->size != sizeof(ModuleEntry)) {
      error = std::string(kModuleFile) + " belongs to another build of the program";
      e = nullptr;
    }
    if (!e) std::fprintf(stderr, "quba: no decoders of compressed clips: %s\n", error.c_str());
    return e;
  }();
  return entry;
}

}  // namespace

std::unique_ptr<VideoDecoder> open_video_decoder(const VideoFormat& format) {
  const ModuleEntry* m = module();
  return m ? m->open_video_decoder(format) : nullptr;
}

std::unique_ptr<AudioDecoder> open_audio_decoder(const AudioFormat& format) {
  if (is_plain_sound(format)) return nullptr;
  const ModuleEntry* m = module();
  return m ? m->open_audio_decoder(format) : nullptr;
}

}  // namespace quba::codecs
