// The one writer of RIFF AVI files, for the asset tool's dancer clip and for the tests'
// clips of every layout: a main header, one stream list per stream (strh, strf, optional
// strn and OpenDML super index), optional JUNK, the 'movi' list in a given chunk order,
// and an index: idx1 relative to 'movi' or absolute, none, a garbage one, or OpenDML
// standard indexes with an optional 'AVIX' continuation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assetgen/raster.h"

namespace quba::avi_writer {

using Bytes = std::vector<std::uint8_t>;

// A four-character code as the little-endian word it is stored as.
std::uint32_t fcc(const char* s);

// A RIFF byte writer with lists whose sizes are patched when they close.
struct RiffWriter {
  Bytes b;
  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void id(const char* s) { u32(fcc(s)); }
  void bytes(const Bytes& d) { b.insert(b.end(), d.begin(), d.end()); }
  void patch32(std::size_t at, std::uint32_t v);
  void patch64(std::size_t at, std::uint64_t v);
  // Opens 'LIST'/'RIFF' `outer` with its type; returns the position of the size field.
  std::size_t open(const char* outer, const char* type);
  // Fills in the size of what `open` started and pads it to an even length.
  void close(std::size_t at);
  // A chunk, padded to an even length; returns the offset of its header.
  std::size_t chunk(std::uint32_t ckid, const Bytes& d);
};

// BITMAPINFOHEADER (40 bytes) followed by the colour table.
struct BitmapInfo {
  int width = 0, height = 0;  // height > 0: bottom-up rows
  int bits = 24;
  std::uint32_t compression = 0;  // BI_RGB
  std::uint32_t size_image = 0;
  std::uint32_t clr_used = 0, clr_important = 0;
  Bytes colour_table;  // blue, green, red, reserved per entry, as stored
};
Bytes bitmap_info(const BitmapInfo& f);

// WAVEFORMATEX (18 bytes, no extra bytes).
struct WaveFormat {
  std::uint16_t tag = 1;  // WAVE_FORMAT_PCM
  std::uint16_t channels = 1;
  std::uint32_t rate = 22050;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 16;
};
Bytes wave_format_ex(const WaveFormat& f);

// 'avih'; its stream count is the plan's.
struct MainHeader {
  std::uint32_t micro_sec_per_frame = 0, max_bytes_per_sec = 0, padding_granularity = 0;
  std::uint32_t flags = 0, total_frames = 0, initial_frames = 0, suggested_buffer_size = 0;
  std::uint32_t width = 0, height = 0;
};

struct StreamPlan {
  const char* type = "vids";
  const char* handler = "\0\0\0\0";
  std::uint32_t flags = 0;
  std::uint32_t scale = 1, rate = 15, start = 0, length = 0, sample_size = 0;
  std::uint32_t suggested_buffer_size = 0, quality = 0xFFFFFFFF;
  std::int16_t rect[4] = {0, 0, 0, 0};
  bool short_strh = false;  // 48-byte strh without the frame rectangle
  Bytes format;
  std::string name;  // written as 'strn' when not empty
};

// One chunk of 'movi', in file order. raw_ckid, when set, writes a chunk of any id.
struct MoviChunk {
  int stream = 0;
  const char* kind = "dc";  // "dc", "db", "wb", "pc", ...
  Bytes data;
  bool key = true;
  std::uint32_t raw_ckid = 0;
};

enum class IndexKind { Relative, Absolute, None, Garbage, OpenDml, OpenDmlAvix };

struct AviPlan {
  MainHeader header;
  std::vector<StreamPlan> streams;
  std::vector<MoviChunk> movi;
  IndexKind index = IndexKind::Relative;
  bool rec_lists = false;       // every chunk in its own 'LIST rec '
  bool junk = false;            // a JUNK chunk before 'movi' and one inside it
  std::size_t movi_align = 0;   // when set, a JUNK chunk starts the 'movi' data on this boundary
  std::size_t avix_from = 0;    // OpenDmlAvix: chunks from here on go into RIFF 'AVIX'
};

// "##dc" for stream ## and kind "dc", or the chunk's raw id.
std::uint32_t chunk_id(const MoviChunk& c);

Bytes build_avi(const AviPlan& plan);

}  // namespace quba::avi_writer

namespace quba::assets {

// The dancer clip: one palette-based BI_RLE8 video stream and an optional PCM sound
// stream, interleaved frame by frame in a 'movi' that starts on a 2 KB boundary, with an
// idx1 index.
struct AviVideo {
  int width = 0, height = 0;
  int framesPerSecond = 15;
  std::vector<Rgb> palette;                  // the colour table, up to 256 entries
  std::vector<std::vector<uint8_t>> frames;  // encoded BI_RLE8 key frames
  std::string name;
};

struct AviAudio {
  int sampleRate = 22050;
  int channels = 1;
  std::vector<int16_t> samples;  // interleaved, 16-bit little-endian on disk
  std::string name;
};

// The whole file. The sound is cut into one chunk per video frame, each holding that
// frame's time span of samples.
std::vector<uint8_t> WriteAvi(const AviVideo& video, const AviAudio* audio);

}  // namespace quba::assets
