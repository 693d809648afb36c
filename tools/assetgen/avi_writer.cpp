/*
 * Builds AVI files in memory from a plan and returns their bytes. build_avi writes front to back
 * through one RiffWriter. List sizes and OpenDML offsets are not known when their place is
 * written, so they start as zeros and are patched later. That works because bytes are only
 * appended, so a kept position stays the final file offset. WriteAvi sits on top: it cuts the
 * sound to the video frames, fills in a plan with one or two streams and hands it to build_avi.
 */
#include "assetgen/avi_writer.h"

#include <algorithm>
#include <stdexcept>

namespace quba::avi_writer {

// The first character lands in the lowest byte, so u32 writes the code in reading order: "RIFF"
// becomes 0x46464952. The casts through uint8_t keep characters above 127 from sign-extending into
// the other bytes. Four bytes are read without looking for a terminator.
std::uint32_t fcc(const char* s) {
  return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
         (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

void RiffWriter::u16(std::uint16_t v) {
  u8(std::uint8_t(v));
  u8(std::uint8_t(v >> 8));
}
void RiffWriter::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) u8(std::uint8_t(v >> (8 * i)));
}
void RiffWriter::u64(std::uint64_t v) {
  u32(std::uint32_t(v));
  u32(std::uint32_t(v >> 32));
}
// Overwrites four bytes that must already exist; the buffer does not grow here.
void RiffWriter::patch32(std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
void RiffWriter::patch64(std::size_t at, std::uint64_t v) {
  patch32(at, std::uint32_t(v));
  patch32(at + 4, std::uint32_t(v >> 32));
}
// The returned position is that of the zero size field, four bytes past the outer id, and has to
// be handed to close. Nested lists must be closed innermost first, or the outer size misses bytes.
std::size_t RiffWriter::open(const char* outer, const char* type) {
  id(outer);
  std::size_t at = b.size();
  u32(0);
  id(type);
  return at;
}
// The size counts everything after the size field, the four-byte type included. It is patched
// before any pad byte is added, so the padding stays outside this list's size but inside its
// parent's.
void RiffWriter::close(std::size_t at) {
  patch32(at, std::uint32_t(b.size() - at - 4));
  if (b.size() & 1) u8(0);
}
// The size field holds the unpadded length: 13 bytes of data give a size of 13 but take 8 + 14 =
// 22 bytes in the file.
std::size_t RiffWriter::chunk(std::uint32_t ckid, const Bytes& d) {
  std::size_t at = b.size();
  u32(ckid);
  u32(std::uint32_t(d.size()));
  bytes(d);
  if (d.size() & 1) u8(0);
  return at;
}

Bytes bitmap_info(const BitmapInfo& f) {
  RiffWriter w;
  // The header gives its own length only; the colour table that follows is not included.
  w.u32(40);
  w.u32(std::uint32_t(f.width));
  w.u32(std::uint32_t(f.height));
  w.u16(1);  // planes
  w.u16(std::uint16_t(f.bits));
  w.u32(f.compression);
  w.u32(f.size_image);
  w.u32(0);  // pixels per metre, x and y
  w.u32(0);
  w.u32(f.clr_used);
  w.u32(f.clr_important);
  w.bytes(f.colour_table);
  return w.b;
}

Bytes wave_format_ex(const WaveFormat& f) {
  RiffWriter w;
  w.u16(f.tag);
  w.u16(f.channels);
  w.u32(f.rate);
  w.u32(f.avg_bytes_per_sec);
  w.u16(f.block_align);
  w.u16(f.bits);
  w.u16(0);  // no extra bytes
  return w.b;
}

// The stream number becomes two decimal digits, so it must lie in 0..99, and kind needs two
// characters: stream 1 with "wb" gives "01wb". A raw id of 0 counts as unset.
std::uint32_t chunk_id(const MoviChunk& c) {
  if (c.raw_ckid) return c.raw_ckid;
  char s[5] = {char('0' + c.stream / 10), char('0' + c.stream % 10), c.kind[0], c.kind[1], 0};
  return fcc(s);
}

namespace {

Bytes main_header(const MainHeader& h, std::size_t streams) {
  RiffWriter w;
  w.u32(h.micro_sec_per_frame);
  w.u32(h.max_bytes_per_sec);
  w.u32(h.padding_granularity);
  w.u32(h.flags);
  w.u32(h.total_frames);
  w.u32(h.initial_frames);
  w.u32(std::uint32_t(streams));
  w.u32(h.suggested_buffer_size);
  w.u32(h.width);
  w.u32(h.height);
  for (int i = 0; i < 4; ++i) w.u32(0);  // reserved
  return w.b;
}

Bytes stream_header(const StreamPlan& s) {
  RiffWriter h;
  h.id(s.type);
  h.u32(fcc(s.handler));
  h.u32(s.flags);
  h.u16(0);  // priority
  h.u16(0);  // language
  h.u32(0);  // initial frames
  h.u32(s.scale);
  h.u32(s.rate);
  h.u32(s.start);
  h.u32(s.length);
  h.u32(s.suggested_buffer_size);
  h.u32(s.quality);
  h.u32(s.sample_size);
  // The rectangle's four 16-bit values bring the header from 48 to 56 bytes.
  if (!s.short_strh)
    for (auto v : s.rect) h.u16(std::uint16_t(v));
  return h.b;
}

}  // namespace

Bytes build_avi(const AviPlan& plan) {
  RiffWriter w;
  std::size_t riff = w.open("RIFF", "AVI ");
  std::size_t hdrl = w.open("LIST", "hdrl");
  w.chunk(fcc("avih"), main_header(plan.header, plan.streams.size()));
  const bool odml = plan.index == IndexKind::OpenDml || plan.index == IndexKind::OpenDmlAvix;
  // Where each stream's super index data starts, just past the chunk's id and size. The entries
  // stay 0 and unread unless the index is an OpenDML one.
  std::vector<std::size_t> indx_at(plan.streams.size(), 0);
  for (std::size_t i = 0; i < plan.streams.size(); ++i) {
    const StreamPlan& s = plan.streams[i];
    std::size_t strl = w.open("LIST", "strl");
    w.chunk(fcc("strh"), stream_header(s));
    w.chunk(fcc("strf"), s.format);
    if (!s.name.empty()) w.chunk(fcc("strn"), Bytes(s.name.begin(), s.name.end() + 1));
    if (odml) {
      // A super index with two slots; filled in once the standard indexes are written.
      indx_at[i] = w.b.size() + 8;
      // 24 bytes of header and two 16-byte slots. The full room is reserved now because growing it
      // later would shift every offset recorded after it. Two slots suffice, as a stream gets at
      // most one standard index per 'movi' list.
      w.chunk(fcc("indx"), Bytes(24 + 2 * 16, 0));
    }
    w.close(strl);
  }
  w.close(hdrl);
  if (plan.junk) w.chunk(fcc("JUNK"), Bytes(13, 0));
  if (plan.movi_align) {
    // The 'movi' data follows this chunk's header, the list header and 'movi'.
    const std::size_t data = w.b.size() + 8 + 12;
    // With 500 bytes written, data is 520 and the filler 1528 bytes, which puts the first 'movi'
    // chunk at 2048. The outer remainder turns a full step into 0 when the position already fits.
    // An even alignment keeps the filler even, so chunk adds no pad byte that would shift the
    // result.
    w.chunk(fcc("JUNK"), Bytes((plan.movi_align - data % plan.movi_align) % plan.movi_align, 0));
  }

  struct Placed {
    std::uint32_t ckid;
    std::size_t header;
    std::uint32_t size;
    bool key;
    int stream;
  };
  // Entry k describes plan.movi[k]. write_ix relies on this match to look up the kind, so JUNK
  // chunks are not recorded here.
  std::vector<Placed> placed;
  auto write_chunks = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const MoviChunk& c = plan.movi[k];
      std::size_t rec = plan.rec_lists ? w.open("LIST", "rec ") : 0;
      std::size_t at = w.chunk(chunk_id(c), c.data);
      placed.push_back({chunk_id(c), at, std::uint32_t(c.data.size()), c.key, c.stream});
      if (plan.rec_lists) w.close(rec);
      // Only the first chunk of each call is followed by JUNK, which a reader has to skip since no
      // index mentions it.
      if (plan.junk && k == from) w.chunk(fcc("JUNK"), Bytes(3, 0));
    }
  };
  // A standard index ('ix##') of the chunks of stream s placed from position `first`.
  std::vector<std::vector<std::size_t>> ix_of(plan.streams.size());
  // Covers the chunks from `first` to the end of placed, so it must run right after the
  // write_chunks call for that range and before its 'movi' closes. Palette changes ("pc") are left
  // out, and a stream with no chunks in the range gets no index.
  auto write_ix = [&](std::size_t first) {
    for (std::size_t s = 0; s < plan.streams.size(); ++s) {
      std::vector<const Placed*> mine;
      for (std::size_t k = first; k < placed.size(); ++k)
        if (placed[k].stream == int(s) && std::string(plan.movi[k].kind) != "pc") mine.push_back(&placed[k]);
      if (mine.empty()) continue;
      RiffWriter ix;
      ix.u16(2);
      ix.u8(0);
      ix.u8(1);
      ix.u32(std::uint32_t(mine.size()));
      ix.u32(mine[0]->ckid);
      // Offsets are relative to the first chunk's header but point at chunk data, so the first
      // entry is always 8.
      std::uint64_t base = mine[0]->header;
      ix.u64(base);
      ix.u32(0);
      for (const Placed* p : mine) {
        ix.u32(std::uint32_t(p->header + 8 - base));
        // The top bit of the size marks a chunk that is not a key frame.
        ix.u32(p->size | (p->key ? 0u : 0x80000000u));
      }
      char id[5] = {'i', 'x', char('0' + s / 10), char('0' + s % 10), 0};
      ix_of[s].push_back(w.chunk(fcc(id), ix.b));
    }
  };

  // avix_from must not exceed the number of chunks, as write_chunks does not check its range.
  std::size_t split = plan.index == IndexKind::OpenDmlAvix ? plan.avix_from : plan.movi.size();
  std::size_t movi = w.open("LIST", "movi");
  const std::size_t movi_fourcc = movi + 4;
  write_chunks(0, split);
  if (odml) write_ix(0);
  w.close(movi);

  if (plan.index == IndexKind::Relative || plan.index == IndexKind::Absolute ||
      plan.index == IndexKind::Garbage) {
    RiffWriter idx;
    for (const Placed& p : placed) {
      idx.u32(p.ckid);
      idx.u32(p.key ? 0x10 : 0);  // AVIIF_KEYFRAME
      // Relative offsets count from the 'movi' type code, so a first chunk directly in the list
      // has offset 4, and 16 inside a 'rec ' list.
      std::size_t off = plan.index == IndexKind::Absolute ? p.header : p.header - movi_fourcc;
      if (plan.index == IndexKind::Garbage) off = 0x00777777 + p.header;
      idx.u32(std::uint32_t(off));
      idx.u32(p.size);
    }
    w.chunk(fcc("idx1"), idx.b);
  }
  // The first RIFF ends here; 'AVIX' follows it as a second top-level RIFF and is not nested in
  // it.
  w.close(riff);

  if (plan.index == IndexKind::OpenDmlAvix) {
    std::size_t first = placed.size();
    std::size_t avix = w.open("RIFF", "AVIX");
    std::size_t movi2 = w.open("LIST", "movi");
    write_chunks(split, plan.movi.size());
    write_ix(first);
    w.close(movi2);
    w.close(avix);
  }
  // By now the standard indexes have their final positions. Each used slot starts with the 64-bit
  // offset of an 'ix##' chunk header.
  if (odml) {
    for (std::size_t s = 0; s < plan.streams.size(); ++s) {
      std::size_t at = indx_at[s];
      w.b[at + 0] = 4;  // wLongsPerEntry
      w.b[at + 3] = 0;  // AVI_INDEX_OF_INDEXES
      w.patch32(at + 4, std::uint32_t(ix_of[s].size()));
      MoviChunk any;
      any.stream = int(s);
      any.kind = std::string(plan.streams[s].type) == "auds" ? "wb" : "dc";
      w.patch32(at + 8, chunk_id(any));
      for (std::size_t k = 0; k < ix_of[s].size() && k < 2; ++k) {
        w.patch64(at + 24 + k * 16, ix_of[s][k]);
        w.patch32(at + 24 + k * 16 + 8, 32);
        w.patch32(at + 24 + k * 16 + 12, 1);
      }
    }
  }
  return w.b;
}

}  // namespace quba::avi_writer

namespace quba::assets {

namespace aw = avi_writer;

namespace {
constexpr uint32_t kAvifHasIndex = 0x10, kAvifIsInterleaved = 0x100;
constexpr uint32_t kBiRle8 = 1;
constexpr size_t kMoviAlign = 2048;  // `movi` data starts on this boundary
}  // namespace

// A null audio gives a file with the video stream alone. The frame rate, and the channel count
// when there is sound, are divisors and must not be zero.
std::vector<uint8_t> WriteAvi(const AviVideo& video, const AviAudio* audio) {
  if (video.palette.empty() || video.palette.size() > 256)
    throw std::invalid_argument("palette must have 1..256 entries");
  const uint32_t frames = uint32_t(video.frames.size());
  const uint32_t fps = uint32_t(video.framesPerSecond);

  // Each frame's share of the sound: samples from frame f's start to frame f+1's start.
  const uint32_t blockAlign = audio ? uint32_t(2 * audio->channels) : 0;
  const size_t totalBlocks = audio ? audio->samples.size() / audio->channels : 0;
  // Multiplying before dividing, from the start of the clip each time, keeps rounding from adding
  // up. At 22050 Hz and 12 frames a second the starts are 0, 1837 and 3675, so the chunks
  // alternate between 1837 and 1838 blocks.
  auto blocksBefore = [&](uint32_t f) {
    return std::min<size_t>(totalBlocks, size_t(f) * audio->sampleRate / fps);
  };
  std::vector<std::vector<uint8_t>> sound;
  if (audio) {
    for (uint32_t f = 0; f < frames; ++f) {
      // The last frame takes all remaining sound, so sound longer than the video is kept. If the
      // sound ends early, later frames get empty chunks.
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
    // The 8 bytes are the chunk's id and size.
    size_t perFrame = video.frames[f].size() + 8;
    if (audio) {
      maxSound = std::max(maxSound, sound[f].size());
      perFrame += sound[f].size() + 8;
    }
    maxPerFrame = std::max(maxPerFrame, perFrame);
  }

  aw::AviPlan plan;
  // Adding half the divisor rounds to nearest: 15 frames a second give 66667 microseconds.
  plan.header.micro_sec_per_frame = (1000000 + fps / 2) / fps;
  plan.header.max_bytes_per_sec = uint32_t(maxPerFrame * fps);
  plan.header.flags = kAvifHasIndex | kAvifIsInterleaved;
  plan.header.total_frames = frames;
  plan.header.suggested_buffer_size = uint32_t(maxPerFrame);
  plan.header.width = uint32_t(video.width);
  plan.header.height = uint32_t(video.height);
  plan.movi_align = kMoviAlign;

  aw::StreamPlan v;
  v.handler = "mrle";
  v.rate = fps;
  v.length = frames;
  v.suggested_buffer_size = uint32_t(maxVideo);
  v.sample_size = 0;  // varies
  v.rect[2] = int16_t(video.width);
  v.rect[3] = int16_t(video.height);
  aw::BitmapInfo bi;
  bi.width = video.width;
  bi.height = video.height;  // positive: bottom-up, as RLE requires
  bi.bits = 8;
  bi.compression = kBiRle8;
  bi.size_image = uint32_t(video.width * video.height);
  bi.clr_used = bi.clr_important = uint32_t(video.palette.size());
  for (const Rgb& c : video.palette) bi.colour_table.insert(bi.colour_table.end(), {c.b, c.g, c.r, 0});
  v.format = aw::bitmap_info(bi);
  v.name = video.name;
  plan.streams.push_back(v);

  if (audio) {
    aw::StreamPlan a;
    a.type = "auds";                                  // handler: none for PCM
    a.scale = blockAlign;                             // one block ...
    // For 22050 Hz mono, blockAlign is 2, so rate is 44100 and scale 2.
    a.rate = uint32_t(audio->sampleRate) * blockAlign;  // ... so rate/scale = samples a second
    a.length = uint32_t(totalBlocks);
    a.suggested_buffer_size = uint32_t(maxSound);
    a.sample_size = blockAlign;
    aw::WaveFormat wf;
    wf.channels = uint16_t(audio->channels);
    wf.rate = uint32_t(audio->sampleRate);
    wf.avg_bytes_per_sec = uint32_t(audio->sampleRate) * blockAlign;
    wf.block_align = uint16_t(blockAlign);
    wf.bits = 16;
    a.format = aw::wave_format_ex(wf);
    a.name = audio->name;
    plan.streams.push_back(a);
  }

  // Stream numbers 0 and 1 follow the order in which the streams were pushed above. The key flag
  // keeps its default of true, so idx1 marks each chunk as a key frame.
  for (uint32_t f = 0; f < frames; ++f) {
    plan.movi.push_back({0, "dc", video.frames[f]});
    if (audio) plan.movi.push_back({1, "wb", sound[f]});
  }
  return aw::build_avi(plan);
}

}  // namespace quba::assets
