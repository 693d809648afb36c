// The parsed structure of one AVI file: its streams with their headers and formats, and
// for every stream an index of where its chunks lie. Built once when the file opens;
// read-only afterwards, shared by the stream and frame-source handles.
//
// How the index is found, in order:
//   1. OpenDML: a stream with an 'indx' super index is indexed through the 'ix##' standard
//      indexes it points to (offsets there point at chunk data; bit 31 of a size marks a
//      delta frame);
//   2. 'idx1' of the first RIFF, when the file has no 'AVIX' continuation: offsets are
//      relative to the 'movi' FOURCC or absolute; the base is taken from where the first
//      entry's chunk really is;
//   3. otherwise, or when the above is missing, broken or cut short by the end of the
//      file, a scan of every 'movi' list (entering 'LIST rec ' however deeply nested,
//      skipping 'JUNK' and 'ix##'). When the OpenDML indexes were only partly there, the
//      key frames they named stay key frames in the scanned index.
// A compressed sound track (ADPCM, MP3, AAC, AC-3, FLAC, A-law, ...) that libavcodec
// decodes stands as a 16-bit PCM stream: its format, record and samples are those of the
// PCM, decoded as they are read (sound_track.h), never the whole track at once.
//
// Palette changes ('##pc') are kept per video stream with the frame they precede; a
// palette stream indexed through OpenDML whose header announces palette changes is scanned
// instead, because the OpenDML indexes do not list them.
//
// Limits keep a malformed file from costing more than its own size: headers and formats
// are read only as far as the file goes and up to fixed caps, indexes and palette changes
// together hold at most kMaxEntries entries, standard indexes that overlap one already
// read are skipped (so the OpenDML indexes cost at most one read of the file), and every
// loop advances through the file.
//
// Sizes that ffmpeg also ignores are repaired: a RIFF size that does not end at the file's
// end or at an 'AVIX' continuation, a 'movi' list too small to hold its own type, and an
// 'hdrl' list that runs over the 'movi' list after it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/byte_source.h"

namespace quba::avi {

constexpr std::uint32_t kKeyFrame = 0x10;           // AVIIF_KEYFRAME
constexpr std::uint32_t kCutShort = 0x80000000u;    // the file ends inside the chunk
constexpr std::size_t kMaxStreams = 100;            // chunk ids carry two digits
constexpr std::size_t kMaxEntries = 4u << 20;       // per file, all streams together
constexpr std::size_t kMaxFormatBytes = 1u << 20;   // one 'strf'

class SoundTrack;

struct IndexEntry {
  std::uint64_t offset = 0;  // of the chunk's data
  std::uint32_t size = 0;    // bytes of data present in the file
  std::uint32_t flags = 0;   // kKeyFrame, kCutShort
};

struct PaletteChange {
  std::uint32_t frame = 0;   // index of the first frame it applies to
  std::uint64_t offset = 0;  // of the chunk's data
  std::uint32_t size = 0;
};

struct Stream {
  bool has_header = false;   // a 'strh' was found
  AVISTREAMINFOA info{};     // filled in by the parse, dwLength from the index
  std::vector<std::uint8_t> format;
  std::vector<IndexEntry> entries;
  std::vector<PaletteChange> palette_changes;
  std::vector<std::uint64_t> byte_starts;  // entries.size() + 1 running totals of sizes
  std::shared_ptr<SoundTrack> sound;       // a decoded sound track: the stream's bytes
  std::uint64_t super_index_offset = 0;    // 'indx' data, 0 when none
  std::uint32_t super_index_size = 0;

  bool is_video() const { return info.fccType == streamtypeVIDEO; }
  std::uint64_t total_bytes() const { return byte_starts.empty() ? 0 : byte_starts.back(); }
};

class Container {
 public:
  // Parses the file; nullptr with *error set when it is not an AVI file it can use.
  static std::shared_ptr<Container> open(std::unique_ptr<ByteSource> source, HRESULT* error);

  const ByteSource& source() const { return *source_; }
  const std::vector<Stream>& streams() const { return streams_; }

 private:
  struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };

  bool parse_riff(HRESULT* error);
  std::uint64_t parse_hdrl(std::uint64_t begin, std::uint64_t end);
  void parse_strl(std::uint64_t begin, std::uint64_t end);
  void walk_movi_riff(std::uint64_t begin, std::uint64_t end);
  bool index_from_super(Stream& s, std::size_t* budget);
  bool index_from_standard(Stream& s, std::uint64_t chunk, std::size_t* budget);
  bool claim_index_range(std::uint64_t begin, std::uint64_t end);
  bool index_from_idx1();
  void index_by_scan(const std::vector<bool>& wanted);
  void finish_streams();
  void decode_sound(Stream& s);

  std::unique_ptr<ByteSource> source_;
  std::vector<Stream> streams_;
  std::vector<Range> movi_;            // data of every 'movi' list, in file order
  std::uint64_t first_movi_fourcc_ = 0;  // offset of the first 'movi' FOURCC
  Range idx1_;                          // data of 'idx1', empty when none
  bool idx1_cut_ = false;               // the file ends inside 'idx1'
  bool has_avix_ = false;
  bool odml_cut_ = false;               // a standard index lists more than the file holds
  std::map<std::uint64_t, std::uint64_t> index_ranges_;  // standard indexes read: begin -> end
  std::size_t entry_budget_ = kMaxEntries;
};

// The stream number of a chunk id '##xx' (decimal digits, or hex when a letter A-F
// appears), or -1 when the id does not name a stream.
int stream_of_chunk(std::uint32_t ckid);
// The two-letter suffix of a chunk id ('dc', 'db', 'wb', 'pc', ...) as a 16-bit value.
inline std::uint16_t chunk_kind(std::uint32_t ckid) { return std::uint16_t(ckid >> 16); }
constexpr std::uint16_t twocc(char a, char b) {
  return std::uint16_t(std::uint8_t(a) | (std::uint8_t(b) << 8));
}

}  // namespace quba::avi
