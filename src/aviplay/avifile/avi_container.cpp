#include "aviplay/avifile/avi_container.h"

#include "aviplay/avifile/sound_track.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quba::avi {

namespace {

// mmioFOURCC puts the first letter in the lowest byte, as rd32 does with the first byte read, so
// the two compare directly: the bytes 52 49 46 46 and 'RIFF' both give 0x46464952.
constexpr DWORD kRIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr DWORD kLIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr DWORD kAVI = mmioFOURCC('A', 'V', 'I', ' ');
constexpr DWORD kAVIX = mmioFOURCC('A', 'V', 'I', 'X');
constexpr DWORD kHdrl = mmioFOURCC('h', 'd', 'r', 'l');
constexpr DWORD kStrl = mmioFOURCC('s', 't', 'r', 'l');
constexpr DWORD kStrh = mmioFOURCC('s', 't', 'r', 'h');
constexpr DWORD kStrf = mmioFOURCC('s', 't', 'r', 'f');
constexpr DWORD kStrn = mmioFOURCC('s', 't', 'r', 'n');
constexpr DWORD kIndx = mmioFOURCC('i', 'n', 'd', 'x');
constexpr DWORD kMovi = mmioFOURCC('m', 'o', 'v', 'i');
constexpr DWORD kRec = mmioFOURCC('r', 'e', 'c', ' ');
constexpr DWORD kIdx1 = mmioFOURCC('i', 'd', 'x', '1');

constexpr DWORD AVISF_VIDEO_PALCHANGES = 0x00010000;
constexpr std::size_t kMaxContinuations = 1u << 16;

// The values are put together byte by byte, so p needs no alignment and the host's byte order does
// not matter.
std::uint16_t rd16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t rd32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
std::uint64_t rd64(const std::uint8_t* p) {
  return std::uint64_t(rd32(p)) | (std::uint64_t(rd32(p + 4)) << 32);
}

// A chunk header at pos, within [pos, limit). end is the data's end clamped to limit;
// next is where the following chunk starts (data padded to even length).
struct Chunk {
  std::uint32_t id = 0;
  // The size as the header declares it. It can exceed end - data, and comparing the two is how a
  // cut chunk is noticed.
  std::uint32_t size = 0;
  std::uint64_t data = 0;
  std::uint64_t end = 0;
  std::uint64_t next = 0;
};

template <class Source>
bool read_chunk(Source& src, std::uint64_t pos, std::uint64_t limit, Chunk* c) {
  if (pos > limit || limit - pos < 8) return false;
  std::uint8_t h[8];
  if (!src.read(pos, h, 8)) return false;
  c->id = rd32(h);
  c->size = rd32(h + 4);
  c->data = pos + 8;
  std::uint64_t full = c->data + c->size;
  c->end = std::min(full, limit);
  c->next = full + (c->size & 1u);
  return true;
}

template <class Source>
bool read_list_type(Source& src, const Chunk& c, std::uint32_t* type) {
  std::uint8_t t[4];
  if (c.end - c.data < 4 || !src.read(c.data, t, 4)) return false;
  *type = rd32(t);
  return true;
}

// Bytes of [data, data + size) that lie inside a file of file_size bytes.
std::uint32_t present(std::uint64_t data, std::uint32_t size, std::uint64_t file_size) {
  // Tested before the subtraction below, which would wrap for data past the file's end.
  if (data >= file_size) return 0;
  return std::uint32_t(std::min<std::uint64_t>(size, file_size - data));
}

// An index entry for `size` bytes at `data`, marked when the file holds fewer.
IndexEntry entry_at(std::uint64_t data, std::uint32_t size, std::uint32_t flags,
                    std::uint64_t file_size) {
  // With a file of 1000 bytes, data at 990 and size 30, have is 10 and the entry is marked. Flags
  // from 'idx1' are raw file values, so their top bit is cleared first and kCutShort rests on this
  // comparison alone.
  std::uint32_t have = present(data, size, file_size);
  return {data, have, (flags & ~kCutShort) | (have < size ? kCutShort : 0u)};
}

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// '01wb' gives 1, '10dc' gives 10 and '0Adc' also gives 10. 'ix00' and 'JUNK' give -1, because 'i'
// and 'J' are no hex digits; this is what makes a scan pass over them. The result can reach 255,
// so callers check it against streams_.size().
int stream_of_chunk(std::uint32_t ckid) {
  int a = int(ckid & 0xFF), b = int((ckid >> 8) & 0xFF);
  int ha = hex_digit(a), hb = hex_digit(b);
  if (ha < 0 || hb < 0) return -1;
  if (ha < 10 && hb < 10) return ha * 10 + hb;
  return ha * 16 + hb;
}

std::shared_ptr<Container> Container::open(std::unique_ptr<ByteSource> source,
                                           HRESULT* error) {
  *error = AVIERR_BADFORMAT;
  if (!source) {
    *error = AVIERR_FILEOPEN;
    return nullptr;
  }
  std::shared_ptr<Container> c(new Container);
  c->source_ = std::move(source);
  if (!c->parse_riff(error)) return nullptr;

  std::vector<bool> scan(c->streams_.size(), false);
  bool any_super = false, super_ok = true;
  // The loop goes on after a failure: entries already gathered for any stream still supply key
  // frame offsets below.
  for (auto& s : c->streams_) {
    if (!s.super_index_offset) continue;
    any_super = true;
    // A super index that leads nowhere is as good as none.
    if (!c->index_from_super(s, &c->entry_budget_) || s.entries.empty()) super_ok = false;
  }
  // Key frames the OpenDML indexes named, kept when they cannot be used whole.
  std::vector<std::vector<std::uint64_t>> keys(c->streams_.size());
  // The OpenDML entries are used as they are only when every super index worked. One failure sends
  // all streams to the other branch, so that a file is not indexed half one way and half another.
  if (any_super && super_ok && !c->odml_cut_) {
    for (std::size_t i = 0; i < c->streams_.size(); ++i) {
      Stream& s = c->streams_[i];
      bool palette_video = s.is_video() && (s.info.dwFlags & AVISF_VIDEO_PALCHANGES);
      if (!s.super_index_offset || palette_video) scan[i] = true;
    }
  } else {
    for (std::size_t i = 0; i < c->streams_.size(); ++i) {
      for (const IndexEntry& e : c->streams_[i].entries)
        if (e.flags & kKeyFrame) keys[i].push_back(e.offset);
      // Sorted for the binary search after the scan. Both index kinds store the offset of a
      // chunk's data, so equal offsets mean the same chunk.
      std::sort(keys[i].begin(), keys[i].end());
      c->streams_[i].entries.clear();
    }
    // The entries paid for so far were just dropped, so the full allowance is available again.
    c->entry_budget_ = kMaxEntries;
    // An index cut short by the end of the file would hide chunks that are all there.
    bool from_idx1 = !c->has_avix_ && !c->idx1_cut_ &&
                     c->idx1_.end > c->idx1_.begin && c->index_from_idx1();
    if (!from_idx1) std::fill(scan.begin(), scan.end(), true);
  }
  if (std::find(scan.begin(), scan.end(), true) != scan.end()) {
    // Streams that are not scanned keep their entries, and these still count: with 1000 kept, the
    // scan may add kMaxEntries - 1000.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < scan.size(); ++i) {
      Stream& s = c->streams_[i];
      if (scan[i]) {
        s.entries.clear();
        s.palette_changes.clear();
      }
      kept += s.entries.size() + s.palette_changes.size();
    }
    c->entry_budget_ = kMaxEntries - std::min(kMaxEntries, kept);
    c->index_by_scan(scan);
    for (std::size_t i = 0; i < scan.size(); ++i) {
      if (keys[i].empty()) continue;
      for (IndexEntry& e : c->streams_[i].entries)
        if (std::binary_search(keys[i].begin(), keys[i].end(), e.offset)) e.flags |= kKeyFrame;
    }
  }
  // finish_streams describes the chunks as stored; decode_sound then overwrites those values for
  // the tracks it decodes. Earlier tracks draw on sound_budget_ first.
  c->finish_streams();
  for (Stream& s : c->streams_) c->decode_sound(s);
  *error = AVIERR_OK;
  return c;
}

bool Container::parse_riff(HRESULT* error) {
  const ByteSource& src = *source_;
  std::uint8_t h[12];
  if (!src.read(0, h, 12) || rd32(h) != kRIFF || rd32(h + 8) != kAVI) {
    *error = AVIERR_BADFORMAT;
    return false;
  }
  const std::uint64_t file_size = src.size();
  std::uint32_t riff_size = rd32(h + 4);
  std::uint64_t riff_end = 8 + std::uint64_t(riff_size);
  // A RIFF size that points past the end (an unfinished recording), or that ends neither
  // at the file's end nor at an 'AVIX' continuation (a writer that got it wrong), is
  // replaced by the file's end.
  if (riff_end < file_size) {
    std::uint64_t next = riff_end + (riff_size & 1u);
    std::uint8_t x[12];
    bool avix = file_size - std::min(next, file_size) >= 12 && src.read(next, x, 12) &&
                rd32(x) == kRIFF && rd32(x + 8) == kAVIX;
    if (!avix) riff_end = file_size;
  }
  // A size below 4 would put riff_end at 8 to 11, before the first chunk at 12, and the walk below
  // would find nothing.
  if (riff_size < 4 || riff_end > file_size) riff_end = file_size;

  Chunk c;
  // The step is at the loop's end, because an 'hdrl' or 'movi' list can choose another place to go
  // on from than c.next.
  for (std::uint64_t pos = 12; read_chunk(src, pos, riff_end, &c);) {
    std::uint64_t next = c.next;
    if (c.id == kLIST) {
      // The type is read even when the size is too small to hold it.
      std::uint32_t type = 0;
      std::uint8_t t[4];
      if (riff_end - c.data >= 4 && src.read(c.data, t, 4)) type = rd32(t);
      if (type == kHdrl && c.size >= 4) {
        // An 'hdrl' whose size runs over the 'movi' list: go on from that list.
        if (std::uint64_t movi = parse_hdrl(c.data + 4, c.end)) next = movi;
      } else if (type == kMovi) {
        std::uint64_t end = c.end;
        if (c.size < 4) {
          // A 'movi' too small for its own type holds everything up to the RIFF's end;
          // its chunks are walked past here to find the 'idx1' after them.
          end = riff_end;
          // With size 0, c.next would be c.data, and the letters 'movi' would be read as a chunk
          // id. Going on 4 bytes later lands on the first chunk inside.
          next = c.data + 4;
        }
        // This is the position of the FOURCC itself, not of the data 4 bytes later, because
        // index_from_idx1 tries it as the base of the offsets.
        if (movi_.empty()) first_movi_fourcc_ = c.data;
        movi_.push_back({c.data + 4, end});
      }
    } else if (c.id == kIdx1 && idx1_.end == idx1_.begin) {
      idx1_ = {c.data, c.end};
      idx1_cut_ = c.end < c.data + c.size;
    }
    pos = next;
  }

  // OpenDML continuations: RIFF 'AVIX' chunks, one after the other.
  std::uint64_t pos = 8 + std::uint64_t(riff_size) + (riff_size & 1u);
  // riff_end is short of the file's end only if the check above found an 'AVIX' right after the
  // first RIFF, so the declared size behind pos holds here. Each round moves pos at least 8 bytes.
  for (std::size_t n = 0; n < kMaxContinuations && riff_end < file_size; ++n) {
    if (pos > file_size || file_size - pos < 12) break;
    std::uint8_t x[12];
    if (!src.read(pos, x, 12) || rd32(x) != kRIFF || rd32(x + 8) != kAVIX) break;
    has_avix_ = true;
    std::uint32_t size = rd32(x + 4);
    std::uint64_t end = std::min(pos + 8 + std::uint64_t(size), file_size);
    walk_movi_riff(pos + 12, end);
    pos = pos + 8 + std::uint64_t(size) + (size & 1u);
  }

  bool any = std::any_of(streams_.begin(), streams_.end(),
                         [](const Stream& s) { return s.has_header; });
  if (!any) {
    *error = AVIERR_BADFORMAT;
    return false;
  }
  return true;
}

// Reads the stream lists of 'hdrl'. Returns the position of a 'LIST movi' met inside it
// (only a wrong 'hdrl' size puts it there), else 0.
std::uint64_t Container::parse_hdrl(std::uint64_t begin, std::uint64_t end) {
  Chunk c;
  for (std::uint64_t pos = begin; read_chunk(*source_, pos, end, &c); pos = c.next) {
    std::uint32_t type = 0;
    if (c.id != kLIST || !read_list_type(*source_, c, &type)) continue;
    // The position of the list's header is returned, so that parse_riff reads it again as a chunk
    // of its own. It is at least 24, so it cannot be mistaken for 0.
    if (type == kMovi) return pos;
    if (type != kStrl) continue;
    // The walk goes on past the limit, since a 'movi' list may still follow.
    if (streams_.size() >= kMaxStreams) continue;
    // Added before its contents are known and kept even without a 'strh': dropping it would shift
    // the numbers of the streams after it.
    streams_.emplace_back();
    parse_strl(c.data + 4, c.end);
  }
  return 0;
}

// Fills the stream that parse_hdrl has just appended. The first usable 'strh' and the first
// 'strf', 'strn' and 'indx' count; repeats are ignored.
void Container::parse_strl(std::uint64_t begin, std::uint64_t end) {
  const ByteSource& src = *source_;
  Stream& s = streams_.back();
  bool have_format = false, have_name = false;
  Chunk c;
  for (std::uint64_t pos = begin; read_chunk(src, pos, end, &c); pos = c.next) {
    std::uint64_t avail = c.end - c.data;
    if (c.id == kStrh && !s.has_header) {
      // Zeroed, so the fields that a short header lacks read as 0.
      std::uint8_t b[56] = {};
      std::size_t n = std::size_t(std::min<std::uint64_t>(avail, sizeof b));
      if (n < 8 || !src.read(c.data, b, n)) continue;
      s.has_header = true;
      AVISTREAMINFOA& i = s.info;
      i.fccType = rd32(b);
      i.fccHandler = rd32(b + 4);
      i.dwFlags = rd32(b + 8);
      i.wPriority = rd16(b + 12);
      i.wLanguage = rd16(b + 14);
      i.dwInitialFrames = rd32(b + 16);
      i.dwScale = rd32(b + 20);
      i.dwRate = rd32(b + 24);
      i.dwStart = rd32(b + 28);
      i.dwLength = rd32(b + 32);
      i.dwSuggestedBufferSize = rd32(b + 36);
      i.dwQuality = rd32(b + 40);
      i.dwSampleSize = rd32(b + 44);
      // Without the full 56 bytes the rectangle stays empty, and finish_streams can take a video's
      // size from its format.
      if (n >= 56) {
        i.rcFrame.left = std::int16_t(rd16(b + 48));
        i.rcFrame.top = std::int16_t(rd16(b + 50));
        i.rcFrame.right = std::int16_t(rd16(b + 52));
        i.rcFrame.bottom = std::int16_t(rd16(b + 54));
      }
    } else if (c.id == kStrf && !have_format) {
      // Set before the checks, so an empty or oversized first 'strf' leaves the format empty
      // rather than letting a later one replace it.
      have_format = true;
      if (avail == 0 || avail > kMaxFormatBytes) continue;
      s.format.resize(std::size_t(avail));
      if (!src.read(c.data, s.format.data(), s.format.size())) s.format.clear();
    } else if (c.id == kStrn && !have_name) {
      have_name = true;
      std::size_t n = std::size_t(std::min<std::uint64_t>(avail, sizeof s.info.szName - 1));
      char name[sizeof s.info.szName] = {};
      // Read into a local buffer first, so a failed read leaves szName as it was.
      if (src.read(c.data, name, n)) std::memcpy(s.info.szName, name, sizeof name);
      s.info.szName[sizeof s.info.szName - 1] = '\0';
    } else if (c.id == kIndx && !s.super_index_offset) {
      s.super_index_offset = c.data;
      s.super_index_size = std::uint32_t(avail);
    }
  }
}

void Container::walk_movi_riff(std::uint64_t begin, std::uint64_t end) {
  Chunk c;
  for (std::uint64_t pos = begin; read_chunk(*source_, pos, end, &c); pos = c.next) {
    std::uint32_t type = 0;
    if (c.id == kLIST && read_list_type(*source_, c, &type) && type == kMovi)
      movi_.push_back({c.data + 4, c.end});
  }
}

bool Container::index_from_super(Stream& s, std::size_t* budget) {
  const ByteSource& src = *source_;
  std::uint8_t h[24];
  if (s.super_index_size < 24 || !src.read(s.super_index_offset, h, 24)) return false;
  std::uint16_t longs = rd16(h);
  std::uint8_t type = h[3];
  std::uint32_t in_use = rd32(h + 4);
  if (type == 1)  // AVI_INDEX_OF_CHUNKS right in the stream header
    return index_from_standard(s, s.super_index_offset - 8, budget);
  if (type != 0 || longs < 4) return false;
  // The entry width is counted in 32-bit units: 4 means 16 bytes, the least that holds what is
  // read below. An index of 56 bytes then has room for (56 - 24) / 16 = 2 entries, whatever in_use
  // says.
  std::uint64_t stride = std::uint64_t(longs) * 4;
  std::uint64_t n = std::min<std::uint64_t>(in_use, (s.super_index_size - 24) / stride);
  for (std::uint64_t k = 0; k < n && *budget > 0; ++k) {
    std::uint8_t e[16];
    if (!src.read(s.super_index_offset + 24 + k * stride, e, 16)) return false;
    std::uint64_t at = rd64(e);
    if (at == 0 && rd32(e + 8) == 0) continue;  // unused slot
    if (!index_from_standard(s, at, budget)) return false;
  }
  return true;
}

// The standard index chunk ('ix##') whose header is at `chunk`.
bool Container::index_from_standard(Stream& s, std::uint64_t chunk, std::size_t* budget) {
  const ByteSource& src = *source_;
  const std::uint64_t file_size = src.size();
  Chunk c;
  if (!read_chunk(src, chunk, file_size, &c) || c.end - c.data < 24) return false;
  std::uint8_t h[24];
  if (!src.read(c.data, h, 24)) return false;
  std::uint16_t longs = rd16(h);
  if (h[3] != 1 || longs < 2) return false;
  std::uint32_t in_use = rd32(h + 4);
  // Entry offsets count from this base. With base 1000, an entry of offset 8 and size word
  // 0x80000200 means 512 bytes at 1008, not a key frame.
  std::uint64_t base = rd64(h + 12);
  std::uint64_t stride = std::uint64_t(longs) * 4;
  std::uint64_t n = std::min<std::uint64_t>(in_use, (c.end - c.data - 24) / stride);
  // Entries the file does not hold: the chunks they would name are found by a scan.
  if (n < in_use) odml_cut_ = true;
  // The same standard index twice, or one overlapping another, adds nothing real.
  if (!claim_index_range(c.data, c.data + 24 + n * stride)) return true;
  std::vector<std::uint8_t> block;
  constexpr std::uint64_t kBlockBytes = 64 * 1024;
  // longs can be 65535, a stride of 262140 bytes, for which the division gives 0. Without the
  // minimum of 1, m would be 0 and the loop would not end.
  const std::uint64_t per_block = std::max<std::uint64_t>(1, kBlockBytes / stride);
  for (std::uint64_t k = 0; k < n && *budget > 0;) {
    // Bounded by the budget too, so the decrement below cannot wrap.
    std::uint64_t m = std::min<std::uint64_t>({per_block, n - k, *budget});
    block.resize(std::size_t(m * stride));
    if (!src.read(c.data + 24 + k * stride, block.data(), block.size())) return false;
    k += m;
    for (std::uint64_t j = 0; j < m; ++j) {
      const std::uint8_t* e = block.data() + j * stride;
      std::uint32_t size = rd32(e + 4);
      std::uint64_t data = base + rd32(e);
      if (data < base) data = file_size;  // wrapped around: nothing there
      // An entry that points outside the file is still added, with size 0, so that the numbers of
      // later frames do not shift.
      s.entries.push_back(entry_at(data, size & 0x7FFFFFFFu,
                                   (size & 0x80000000u) ? 0 : kKeyFrame, file_size));
      --*budget;
    }
  }
  return true;
}

// Records [begin, end) as read; false when it overlaps a range read before.
bool Container::claim_index_range(std::uint64_t begin, std::uint64_t end) {
  // The recorded ranges do not overlap, so checking the two neighbours is enough. With [100, 200)
  // held, [150, 250) fails on the one before and [50, 120) on the one after, while [200, 300) is
  // accepted.
  auto after = index_ranges_.upper_bound(begin);
  if (after != index_ranges_.end() && after->first < end) return false;
  if (after != index_ranges_.begin() && std::prev(after)->second > begin) return false;
  index_ranges_.emplace(begin, end);
  return true;
}

bool Container::index_from_idx1() {
  const ByteSource& src = *source_;
  const std::uint64_t file_size = src.size();
  const std::uint64_t n = (idx1_.end - idx1_.begin) / 16;
  constexpr std::uint64_t kBlock = 4096;
  std::vector<std::uint8_t> block;

  // The base: where the first entry of a stream really has its chunk header.
  bool found = false;
  std::uint64_t base = 0;
  for (std::uint64_t k = 0; k < n && !found; ++k) {
    std::uint8_t e[16];
    if (!src.read(idx1_.begin + k * 16, e, 16)) return false;
    std::uint32_t id = rd32(e);
    int sn = stream_of_chunk(id);
    if (sn < 0 || std::size_t(sn) >= streams_.size()) continue;
    // With the 'movi' FOURCC at 2048 and the chunk header at 2052, a relative offset is 4 and
    // matches the first candidate. An absolute offset is 2052: 4100 does not hold the id, but 0 +
    // 2052 does.
    std::uint64_t candidates[2] = {first_movi_fourcc_, 0};
    for (std::uint64_t cand : candidates) {
      std::uint8_t h[4];
      std::uint64_t at = cand + rd32(e + 8);
      if (src.read(at, h, 4) && rd32(h) == id) {
        base = cand;
        found = true;
        break;
      }
    }
    // The first entry that names a known stream decides alone. If neither base leads to its id,
    // open falls back to a scan.
    if (!found) return false;
  }
  if (!found) return false;

  std::size_t added = 0;
  for (std::uint64_t k = 0; k < n; k += kBlock) {
    std::uint64_t m = std::min(kBlock, n - k);
    block.resize(std::size_t(m * 16));
    if (!src.read(idx1_.begin + k * 16, block.data(), block.size())) break;
    for (std::uint64_t j = 0; j < m; ++j) {
      const std::uint8_t* e = block.data() + j * 16;
      std::uint32_t id = rd32(e);
      int sn = stream_of_chunk(id);
      if (sn < 0 || std::size_t(sn) >= streams_.size()) continue;
      Stream& s = streams_[std::size_t(sn)];
      // These offsets point at the chunk header, so 8 is added to reach the data.
      std::uint64_t data = base + rd32(e + 8) + 8;
      IndexEntry ie = entry_at(data, rd32(e + 12), rd32(e + 4), file_size);
      if (entry_budget_ == 0) return added > 0;
      if (chunk_kind(id) == twocc('p', 'c')) {
        if (s.is_video()) {
          // The number of frames so far is the index of the next one: after 5 frames, the change
          // applies from frame 5.
          s.palette_changes.push_back({std::uint32_t(s.entries.size()), data, ie.size});
          --entry_budget_;
        }
        continue;
      }
      s.entries.push_back(ie);
      --entry_budget_;
      ++added;
    }
  }
  return added > 0;
}

void Container::index_by_scan(const std::vector<bool>& wanted) {
  // Chunk after chunk: their headers are read through one window.
  ReadWindow src(*source_);
  for (const Range& r : movi_) {
    Chunk c;
    for (std::uint64_t pos = r.begin; read_chunk(src, pos, r.end, &c); pos = c.next) {
      if (c.id == kLIST) {
        // A 'rec ' group is entered in place, however deeply groups are nested: the
        // chunks inside it follow one another as they would at the top.
        std::uint32_t type = 0;
        if (read_list_type(src, c, &type) && type == kRec) c.next = c.data + 4;
        continue;
      }
      int sn = stream_of_chunk(c.id);
      if (sn < 0 || std::size_t(sn) >= streams_.size() || !wanted[std::size_t(sn)]) continue;
      if (entry_budget_ == 0) return;
      Stream& s = streams_[std::size_t(sn)];
      std::uint32_t size = std::uint32_t(c.end - c.data);
      if (chunk_kind(c.id) == twocc('p', 'c')) {
        if (s.is_video()) {
          s.palette_changes.push_back({std::uint32_t(s.entries.size()), c.data, size});
          --entry_budget_;
        }
        continue;
      }
      // Without an index nothing says which frames are key frames: only the first one
      // is taken as such, so delta frames are decoded from the start.
      std::uint32_t flags = s.entries.empty() ? kKeyFrame : 0u;
      if (size < c.size) flags |= kCutShort;
      s.entries.push_back({c.data, size, flags});
      --entry_budget_;
    }
  }
}

void Container::finish_streams() {
  constexpr std::uint64_t kLongMax = std::uint64_t(std::numeric_limits<LONG>::max());
  for (Stream& s : streams_) {
    s.byte_starts.assign(1, 0);
    s.byte_starts.reserve(s.entries.size() + 1);
    // Sizes 10, 20 and 5 give 0, 10, 30, 35: chunk i covers the bytes from element i up to element
    // i + 1.
    for (const IndexEntry& e : s.entries) s.byte_starts.push_back(s.byte_starts.back() + e.size);
    std::uint64_t length = s.entries.size();
    // Here a sample has a fixed size: 1000 bytes at 4 per sample make 250. Otherwise each chunk is
    // one sample.
    if (!s.is_video() && s.info.dwSampleSize > 0) length = s.total_bytes() / s.info.dwSampleSize;
    if (s.info.dwStart > kLongMax) s.info.dwStart = 0;
    // Start plus length stays within a LONG.
    s.info.dwLength = DWORD(std::min(length, kLongMax - s.info.dwStart));
    s.info.dwFormatChangeCount = DWORD(s.palette_changes.size());
    AVIRECT& r = s.info.rcFrame;
    if (s.is_video() && (r.right <= r.left || r.bottom <= r.top) &&
        s.format.size() >= sizeof(BITMAPINFOHEADER)) {
      BITMAPINFOHEADER bi;
      std::memcpy(&bi, s.format.data(), sizeof bi);
      // Widened before the sign change, since the smallest LONG has no positive counterpart. A
      // negative height marks a top-down bitmap.
      std::int64_t h = bi.biHeight;
      if (h < 0) h = -h;
      r = {0, 0, LONG(std::clamp<std::int64_t>(bi.biWidth, 0, std::int64_t(kLongMax))),
           LONG(std::min<std::int64_t>(h, std::int64_t(kLongMax)))};
    }
  }
}

void Container::decode_sound(Stream& s) {
  if (s.info.fccType != streamtypeAUDIO || s.entries.empty()) return;
  auto track = SoundTrack::open(*source_, s.entries, s.info, s.format);
  if (!track) return;
  const std::uint64_t old_scale = s.info.dwScale, old_rate = s.info.dwRate;
  const int channels = track->channels(), rate = track->rate();

  const WORD align = WORD(channels * 2);
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = WORD(channels);
  pcm.nSamplesPerSec = DWORD(rate);
  pcm.nAvgBytesPerSec = DWORD(rate) * align;
  pcm.nBlockAlign = align;
  pcm.wBitsPerSample = 16;
  pcm.cbSize = 0;
  s.format.assign(18, 0);
  std::memcpy(s.format.data(), &pcm, 18);

  constexpr std::uint64_t kLongMax = std::uint64_t(std::numeric_limits<LONG>::max());
  // The start keeps its time: from the compressed stream's units to PCM frames.
  std::uint64_t start = 0;
  if (old_rate)
    start = std::uint64_t(std::min<unsigned __int128>(
        (unsigned __int128)s.info.dwStart * old_scale * std::uint64_t(rate) / old_rate, kLongMax));
  s.info.dwStart = DWORD(start);
  s.info.dwScale = 1;
  s.info.dwRate = DWORD(rate);
  s.info.dwSampleSize = align;
  s.info.dwSuggestedBufferSize = 0;
  s.info.dwLength = DWORD(std::min<std::uint64_t>(track->frames(), kLongMax - start));
  // The track keeps the chunks it reads: the stream's own index goes, memory and all.
  std::vector<IndexEntry>().swap(s.entries);
  std::vector<std::uint64_t>{0, std::uint64_t(s.info.dwLength) * align}.swap(s.byte_starts);
  s.sound = std::move(track);
}

}  // namespace quba::avi
