// Builds small AVI files byte by byte for the reader's tests, with the layout variants real
// writers produce: idx1 relative to 'movi' or absolute, no index, a garbage index,
// 'LIST rec ' groups, JUNK inside movi, odd chunk sizes, OpenDML super indexes with
// standard indexes and an 'AVIX' continuation.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "system/base/mmtypes.h"

namespace quba::test {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t fcc(const char* s) {
  return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
         (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

// A RIFF byte writer with lists whose sizes are patched when they close.
struct RiffWriter {
  Bytes b;
  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint16_t v) { u8(std::uint8_t(v)); u8(std::uint8_t(v >> 8)); }
  void u32(std::uint32_t v) { for (int i = 0; i < 4; ++i) u8(std::uint8_t(v >> (8 * i))); }
  void u64(std::uint64_t v) { u32(std::uint32_t(v)); u32(std::uint32_t(v >> 32)); }
  void id(const char* s) { u32(fcc(s)); }
  void bytes(const Bytes& d) { b.insert(b.end(), d.begin(), d.end()); }
  void patch32(std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i)); }
  void patch64(std::size_t at, std::uint64_t v) { patch32(at, std::uint32_t(v)); patch32(at + 4, std::uint32_t(v >> 32)); }
  // Opens 'LIST'/'RIFF' id with its type; returns the position of the size field.
  std::size_t open(const char* outer, const char* type) {
    id(outer);
    std::size_t at = b.size();
    u32(0);
    id(type);
    return at;
  }
  void close(std::size_t at) {
    patch32(at, std::uint32_t(b.size() - at - 4));
    if (b.size() & 1) u8(0);
  }
  // A chunk; returns the offset of its header.
  std::size_t chunk(std::uint32_t ckid, const Bytes& d) {
    std::size_t at = b.size();
    u32(ckid);
    u32(std::uint32_t(d.size()));
    bytes(d);
    if (d.size() & 1) u8(0);
    return at;
  }
};

inline Bytes bitmap_format(int w, int h, int bits, std::uint32_t compression,
                           const std::vector<RGBQUAD>& palette = {}, std::uint32_t clr_used = 0) {
  BITMAPINFOHEADER bi{};
  bi.biSize = 40;
  bi.biWidth = w;
  bi.biHeight = h;
  bi.biPlanes = 1;
  bi.biBitCount = std::uint16_t(bits);
  bi.biCompression = compression;
  bi.biClrUsed = clr_used ? clr_used : std::uint32_t(palette.size());
  Bytes out(40 + palette.size() * 4);
  std::memcpy(out.data(), &bi, 40);
  if (!palette.empty()) std::memcpy(out.data() + 40, palette.data(), palette.size() * 4);
  return out;
}

inline Bytes pcm_format(int channels, int rate, int bits) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = std::uint16_t(channels);
  w.nSamplesPerSec = std::uint32_t(rate);
  w.nBlockAlign = std::uint16_t(channels * bits / 8);
  w.nAvgBytesPerSec = std::uint32_t(rate) * w.nBlockAlign;
  w.wBitsPerSample = std::uint16_t(bits);
  Bytes out(18);
  std::memcpy(out.data(), &w, 18);
  return out;
}

struct StreamPlan {
  const char* type = "vids";
  const char* handler = "\0\0\0\0";
  std::uint32_t flags = 0;
  std::uint32_t scale = 1, rate = 15, start = 0, length = 0, sample_size = 0;
  std::int16_t rect[4] = {0, 0, 0, 0};
  bool short_strh = false;  // 48-byte strh without the frame rectangle
  Bytes format;
  std::string name;
};

// One chunk of 'movi', in file order. stream -1 with ckid set writes a chunk of any id.
struct MoviChunk {
  int stream = 0;
  const char* kind = "dc";  // "dc", "db", "wb", "pc", ...
  Bytes data;
  bool key = true;
  std::uint32_t raw_ckid = 0;
};

enum class IndexKind { Relative, Absolute, None, Garbage, OpenDml, OpenDmlAvix };

struct AviPlan {
  std::vector<StreamPlan> streams;
  std::vector<MoviChunk> movi;
  IndexKind index = IndexKind::Relative;
  bool rec_lists = false;   // every chunk in its own 'LIST rec '
  bool junk = false;        // a JUNK chunk before 'movi' and one inside it
  std::size_t avix_from = 0;  // OpenDmlAvix: chunks from here on go into RIFF 'AVIX'
};

inline std::uint32_t chunk_id(const MoviChunk& c) {
  if (c.raw_ckid) return c.raw_ckid;
  char s[5] = {char('0' + c.stream / 10), char('0' + c.stream % 10), c.kind[0], c.kind[1], 0};
  return fcc(s);
}

inline Bytes build_avi(const AviPlan& plan) {
  RiffWriter w;
  std::size_t riff = w.open("RIFF", "AVI ");
  std::size_t hdrl = w.open("LIST", "hdrl");
  {
    Bytes avih(56, 0);
    avih[24] = std::uint8_t(plan.streams.size());  // dwStreams
    w.chunk(fcc("avih"), avih);
  }
  const bool odml = plan.index == IndexKind::OpenDml || plan.index == IndexKind::OpenDmlAvix;
  std::vector<std::size_t> indx_at(plan.streams.size(), 0);
  for (std::size_t i = 0; i < plan.streams.size(); ++i) {
    const StreamPlan& s = plan.streams[i];
    std::size_t strl = w.open("LIST", "strl");
    RiffWriter h;
    h.id(s.type);
    h.u32(fcc(s.handler));
    h.u32(s.flags);
    h.u16(0);
    h.u16(0);
    h.u32(0);
    h.u32(s.scale);
    h.u32(s.rate);
    h.u32(s.start);
    h.u32(s.length);
    h.u32(0);
    h.u32(0xFFFFFFFF);
    h.u32(s.sample_size);
    if (!s.short_strh)
      for (auto v : s.rect) h.u16(std::uint16_t(v));
    w.chunk(fcc("strh"), h.b);
    w.chunk(fcc("strf"), s.format);
    if (!s.name.empty()) w.chunk(fcc("strn"), Bytes(s.name.begin(), s.name.end() + 1));
    if (odml) {
      // A super index with two slots; filled in once the standard indexes are written.
      indx_at[i] = w.b.size() + 8;
      w.chunk(fcc("indx"), Bytes(24 + 2 * 16, 0));
    }
    w.close(strl);
  }
  w.close(hdrl);
  if (plan.junk) w.chunk(fcc("JUNK"), Bytes(13, 0));

  struct Placed {
    std::uint32_t ckid;
    std::size_t header;
    std::uint32_t size;
    bool key;
    int stream;
  };
  std::vector<Placed> placed;
  auto write_chunks = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const MoviChunk& c = plan.movi[k];
      std::size_t rec = plan.rec_lists ? w.open("LIST", "rec ") : 0;
      std::size_t at = w.chunk(chunk_id(c), c.data);
      placed.push_back({chunk_id(c), at, std::uint32_t(c.data.size()), c.key, c.stream});
      if (plan.rec_lists) w.close(rec);
      if (plan.junk && k == from) w.chunk(fcc("JUNK"), Bytes(3, 0));
    }
  };
  // A standard index ('ix##') of the chunks of stream s placed from position `first`.
  std::vector<std::vector<std::size_t>> ix_of(plan.streams.size());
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
      std::uint64_t base = mine[0]->header;
      ix.u64(base);
      ix.u32(0);
      for (const Placed* p : mine) {
        ix.u32(std::uint32_t(p->header + 8 - base));
        ix.u32(p->size | (p->key ? 0u : 0x80000000u));
      }
      char id[5] = {'i', 'x', char('0' + s / 10), char('0' + s % 10), 0};
      ix_of[s].push_back(w.chunk(fcc(id), ix.b));
    }
  };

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
      idx.u32(p.key ? 0x10 : 0);
      std::size_t off = plan.index == IndexKind::Absolute ? p.header : p.header - movi_fourcc;
      if (plan.index == IndexKind::Garbage) off = 0x00777777 + p.header;
      idx.u32(std::uint32_t(off));
      idx.u32(p.size);
    }
    w.chunk(fcc("idx1"), idx.b);
  }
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

}  // namespace quba::test
