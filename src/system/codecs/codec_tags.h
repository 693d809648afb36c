// The tag tables of ffmpeg's AVI reader (written out of libavformat at build time, see
// tag_tables_gen.cpp) and their lookup, so the decoders' module does not need libavformat.
#pragma once

#include <span>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quba::codecs::libav {

struct CodecTag {
  AVCodecID id;
  unsigned tag;
};

// kRiffVideoTags, kMovVideoTags (video FourCCs), kRiffAudioTags (WAVEFORMATEX tags).
#include "codec_tags.inc"

// The codec `tag` names in `table`: the first entry equal to it, else the first equal to it
// when the letters of both are made upper case, byte by byte (as libavformat's lookup
// does); AV_CODEC_ID_NONE without one.
AVCodecID codec_for_tag(std::span<const CodecTag> table, unsigned tag);

}  // namespace quba::codecs::libav
