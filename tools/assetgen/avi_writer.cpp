#include "assetgen/avi_writer.h"

#include <algorithm>
#include <stdexcept>

namespace quba::assets {
namespace {

class Riff {
 public:
  std::vector<uint8_t> bytes;

  void FourCC(const char* f) { bytes.insert(bytes.end(), f, f + 4); }
  void U16(uint32_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  // Starts a chunk (or a list when `listType` is given); returns the size field's offset.
  size_t Begin(const char* id, const char* listType = nullptr) {
    FourCC(id);
    const size_t at = bytes.size();
    U32(0);
    if (listType) FourCC(listType);
    return at;
  }
  // Fills in the size (excluding the pad byte) and pads the data to an even length.
  void End(size_t sizeAt) {
    const size_t size = bytes.size() - sizeAt - 4;
    Patch(sizeAt, uint32_t(size));
    if (size & 1) bytes.push_back(0);
  }
  void Patch(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
  }
  void Chunk(const char* id, const std::vector<uint8_t>& data) {
    const size_t at = Begin(id);
    Raw(data.data(), data.size());
    End(at);
  }
  void Name(const std::string& name) {
    const size_t at = Begin("strn");
    Raw(name.c_str(), name.size() + 1);
    End(at);
  }
};

constexpr uint32_t kAvifHasIndex = 0x10, kAvifIsInterleaved = 0x100;
constexpr uint32_t kAviifKeyframe = 0x10;
constexpr uint32_t kBiRle8 = 1;
constexpr size_t kMoviAlign = 2048;  // `movi` data starts on this boundary

}  // namespace

std::vector<uint8_t> WriteAvi(const AviVideo& video, const AviAudio* audio) {
  if (video.palette.empty() || video.palette.size() > 256)
    throw std::invalid_argument("palette must have 1..256 entries");
  const uint32_t frames = uint32_t(video.frames.size());
  const uint32_t fps = uint32_t(video.framesPerSecond);

  // Each frame's share of the sound: samples from frame f's start to frame f+1's start.
  const uint32_t blockAlign = audio ? uint32_t(2 * audio->channels) : 0;
  const size_t totalBlocks = audio ? audio->samples.size() / audio->channels : 0;
  auto blocksBefore = [&](uint32_t f) {
    return std::min<size_t>(totalBlocks, size_t(f) * audio->sampleRate / fps);
  };
  std::vector<std::vector<uint8_t>> sound;
  if (audio) {
    for (uint32_t f = 0; f < frames; ++f) {
      const size_t from = blocksBefore(f), to = f + 1 == frames ? totalBlocks : blocksBefore(f + 1);
      std::vector<uint8_t> chunk;
      for (size_t i = from * audio->channels; i < to * audio->channels; ++i) {
        chunk.push_back(uint8_t(audio->samples[i]));
        chunk.push_back(uint8_t(uint16_t(audio->samples[i]) >> 8));
      }
      sound.push_back(std::move(chunk));
    }
  }
  size_t maxVideo = 0, maxSound = 0, maxPerFrame = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    maxVideo = std::max(maxVideo, video.frames[f].size());
    size_t perFrame = video.frames[f].size() + 8;
    if (audio) {
      maxSound = std::max(maxSound, sound[f].size());
      perFrame += sound[f].size() + 8;
    }
    maxPerFrame = std::max(maxPerFrame, perFrame);
  }

  Riff r;
  const size_t riff = r.Begin("RIFF", "AVI ");
  const size_t hdrl = r.Begin("LIST", "hdrl");

  const size_t avih = r.Begin("avih");
  r.U32((1000000 + fps / 2) / fps);        // microseconds per frame
  r.U32(uint32_t(maxPerFrame * fps));      // max bytes per second
  r.U32(0);                                // padding granularity
  r.U32(kAvifHasIndex | kAvifIsInterleaved);
  r.U32(frames);
  r.U32(0);                                // initial frames
  r.U32(audio ? 2 : 1);                    // streams
  r.U32(uint32_t(maxPerFrame));            // suggested buffer size
  r.U32(uint32_t(video.width));
  r.U32(uint32_t(video.height));
  for (int i = 0; i < 4; ++i) r.U32(0);
  r.End(avih);

  // Video stream header and format.
  {
    const size_t strl = r.Begin("LIST", "strl");
    const size_t strh = r.Begin("strh");
    r.FourCC("vids");
    r.FourCC("mrle");
    r.U32(0);           // flags
    r.U16(0);           // priority
    r.U16(0);           // language
    r.U32(0);           // initial frames
    r.U32(1);           // scale
    r.U32(fps);         // rate
    r.U32(0);           // start
    r.U32(frames);      // length
    r.U32(uint32_t(maxVideo));
    r.U32(0xFFFFFFFFu); // quality: default
    r.U32(0);           // sample size: varies
    r.U16(0), r.U16(0), r.U16(uint32_t(video.width)), r.U16(uint32_t(video.height));
    r.End(strh);

    const size_t strf = r.Begin("strf");
    const uint32_t colours = uint32_t(video.palette.size());
    r.U32(40);
    r.U32(uint32_t(video.width));
    r.U32(uint32_t(video.height));  // positive: bottom-up, as RLE requires
    r.U16(1);
    r.U16(8);
    r.U32(kBiRle8);
    r.U32(uint32_t(video.width * video.height));
    r.U32(0), r.U32(0);
    r.U32(colours);
    r.U32(colours);
    for (const Rgb& c : video.palette) {
      r.bytes.push_back(c.b), r.bytes.push_back(c.g), r.bytes.push_back(c.r), r.bytes.push_back(0);
    }
    r.End(strf);
    r.Name(video.name);
    r.End(strl);
  }

  if (audio) {
    const size_t strl = r.Begin("LIST", "strl");
    const size_t strh = r.Begin("strh");
    r.FourCC("auds");
    r.U32(0);                                  // handler: none for PCM
    r.U32(0), r.U16(0), r.U16(0), r.U32(0);
    r.U32(blockAlign);                         // scale: one block ...
    r.U32(uint32_t(audio->sampleRate) * blockAlign);  // ... so rate/scale = samples a second
    r.U32(0);
    r.U32(uint32_t(totalBlocks));
    r.U32(uint32_t(maxSound));
    r.U32(0xFFFFFFFFu);
    r.U32(blockAlign);                         // sample size
    r.U16(0), r.U16(0), r.U16(0), r.U16(0);
    r.End(strh);

    const size_t strf = r.Begin("strf");       // WAVEFORMATEX, PCM
    r.U16(1);
    r.U16(uint32_t(audio->channels));
    r.U32(uint32_t(audio->sampleRate));
    r.U32(uint32_t(audio->sampleRate) * blockAlign);
    r.U16(blockAlign);
    r.U16(16);
    r.U16(0);
    r.End(strf);
    r.Name(audio->name);
    r.End(strl);
  }
  r.End(hdrl);

  // Pad so that the `movi` data begins on a 2 KB boundary.
  {
    const size_t junk = r.Begin("JUNK");
    const size_t moviData = r.bytes.size() + 12;  // after LIST, size, 'movi'
    const size_t target = (moviData + kMoviAlign - 1) / kMoviAlign * kMoviAlign;
    r.bytes.resize(r.bytes.size() + (target - moviData), 0);
    r.End(junk);
  }

  struct Entry {
    const char* id;
    uint32_t offset, size;
  };
  std::vector<Entry> index;
  const size_t movi = r.Begin("LIST", "movi");
  const size_t moviFourCC = movi + 4;
  for (uint32_t f = 0; f < frames; ++f) {
    index.push_back({"00dc", uint32_t(r.bytes.size() - moviFourCC), uint32_t(video.frames[f].size())});
    r.Chunk("00dc", video.frames[f]);
    if (audio) {
      index.push_back({"01wb", uint32_t(r.bytes.size() - moviFourCC), uint32_t(sound[f].size())});
      r.Chunk("01wb", sound[f]);
    }
  }
  r.End(movi);

  const size_t idx1 = r.Begin("idx1");
  for (const Entry& e : index) {
    r.FourCC(e.id);
    r.U32(kAviifKeyframe);
    r.U32(e.offset);
    r.U32(e.size);
  }
  r.End(idx1);
  r.End(riff);
  return r.bytes;
}

}  // namespace quba::assets
