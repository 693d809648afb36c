// Build-time tool: writes libavformat's AVI and QuickTime tag tables (video FourCCs, WAV
// format tags) as C++ arrays, so that the decoders' module looks tags up as ffmpeg's AVI
// reader does without loading libavformat and the many libraries it pulls in.
//   tag_tables_gen OUT
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// libavformat's entries (its AVCodecTag is opaque to callers): a codec and a tag, the table
// ended by AV_CODEC_ID_NONE. Write checks every entry against libavformat's own lookup, so
// a different layout fails the build instead of writing wrong tables.
struct Entry {
  AVCodecID id;
  unsigned tag;
};

bool Write(std::FILE* f, const char* name, const AVCodecTag* table) {
  const auto* entries = reinterpret_cast<const Entry*>(table);
  const AVCodecTag* const tables[] = {table, nullptr};
  std::fprintf(f, "inline constexpr CodecTag %s[] = {\n", name);
  for (int i = 0; entries[i].id != AV_CODEC_ID_NONE; ++i) {
    const Entry& e = entries[i];
    int first = 0;
    while (entries[first].tag != e.tag) ++first;
    if (i > 100000 || av_codec_get_id(tables, e.tag) != entries[first].id) {
      std::fprintf(stderr, "tag_tables_gen: %s does not read as libavformat's table\n", name);
      return false;
    }
    std::fprintf(f, "    {AVCodecID(%d), 0x%08Xu},\n", int(e.id), e.tag);
  }
  std::fprintf(f, "};\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tag_tables_gen OUT\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f, "// Written by tag_tables_gen from libavformat %s.\n", LIBAVFORMAT_IDENT);
  std::fprintf(
      f, "static_assert(LIBAVCODEC_VERSION_MAJOR == %d, \"tag tables of another libavcodec\");\n",
      LIBAVCODEC_VERSION_MAJOR);
  const bool ok = Write(f, "kRiffVideoTags", avformat_get_riff_video_tags()) &&
                  Write(f, "kMovVideoTags", avformat_get_mov_video_tags()) &&
                  Write(f, "kRiffAudioTags", avformat_get_riff_audio_tags());
  if (std::fclose(f) != 0 || !ok) {
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
