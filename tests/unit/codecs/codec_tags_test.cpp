// The decoders' module finds codecs in tables written out of libavformat at build time:
// every tag of them, in the case it is stored in and with its letters' case changed, and
// tags no table holds, must name the codec libavformat's own lookup names.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "system/codecs/codec_tags.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using namespace quba::codecs::libav;

unsigned MapBytes(unsigned tag, int (*fn)(int)) {
  unsigned out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= unsigned(fn(int((tag >> shift) & 0xFF)) & 0xFF) << shift;
  return out;
}

TEST(CodecTags, LookupMatchesLibavformat) {
  struct Table {
    const char* name;
    std::span<const CodecTag> ours;
    const AVCodecTag* theirs;
  } tables[] = {{"riff video", kRiffVideoTags, avformat_get_riff_video_tags()},
                {"mov video", kMovVideoTags, avformat_get_mov_video_tags()},
                {"riff audio", kRiffAudioTags, avformat_get_riff_audio_tags()}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_GT(t.ours.size(), 20u);
    const AVCodecTag* const list[] = {t.theirs, nullptr};
    std::vector<unsigned> tags;
    for (const CodecTag& e : t.ours) {
      tags.push_back(e.tag);
      tags.push_back(MapBytes(e.tag, [](int c) { return std::tolower(c); }));
      tags.push_back(MapBytes(e.tag, [](int c) { return std::toupper(c); }));
      tags.push_back(e.tag ^ 0x20202020u);  // every byte's case bit flipped, letter or not
      EXPECT_NE(codec_for_tag(t.ours, e.tag), AV_CODEC_ID_NONE) << std::hex << e.tag;
    }
    for (unsigned tag : {0x00000000u, 0x30303030u, 0xFFFFFFFFu, 0x5A5A5A5Au, 0x0000FFFEu})
      tags.push_back(tag);
    for (unsigned tag : tags)
      EXPECT_EQ(codec_for_tag(t.ours, tag), av_codec_get_id(list, tag)) << std::hex << tag;
  }
  // The first entry of a tag wins: a tag that two entries hold names the first one's codec.
  EXPECT_EQ(codec_for_tag(kRiffAudioTags, 0x0055), AV_CODEC_ID_MP3);
  EXPECT_EQ(codec_for_tag(kRiffVideoTags, MKTAG('x', 'v', 'i', 'd')), AV_CODEC_ID_MPEG4);
  EXPECT_EQ(codec_for_tag(kRiffVideoTags, MKTAG('X', 'v', 'I', 'D')), AV_CODEC_ID_MPEG4);
}

}  // namespace
