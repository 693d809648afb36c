// A compressed sound track (ADPCM, MP3, AAC, AC-3, FLAC, ...) read as 16-bit PCM and
// decoded as it is read: a worker thread keeps a few seconds decoded ahead of the last
// read, never the whole track. Opening reads only the first and the last chunk (the PCM's
// layout, the length of the last packet), so it costs the same for any length of track.
//
// Length. The track's length in PCM frames is fixed when it opens, from the index:
//   - a packet per chunk (sample size 0): every chunk but the last holds the frames the
//     stream header gives a packet (scale / rate seconds), the last what it decodes to;
//   - a byte stream of blocks (ADPCM, A-law, ...): whole blocks times the frames of one;
//   - a byte stream a parser cuts into frames (MP3 stored by byte count): from the
//     format's byte rate.
// A codec that gives fewer frames than that reads as silence at the end; frames past it
// are left out.
//
// Reading. read() copies frames out of the decoded window, waiting for the worker when
// they are just ahead of it. A read before the window or far past it is a jump: the
// worker starts again a few packets before it (so that the codec's memory of earlier
// frames is there again) and drops the frames before the target. The lock that read()
// takes is held by the worker only to hand over what it decoded, never while it reads the
// file or decodes, so a reader never waits on the disk for frames already decoded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "aviplay/avifile/avi_container.h"

namespace quba::codecs {
class AudioDecoder;
}

namespace quba::avi {

class SoundTrack {
 public:
  // How long the worker decodes ahead of the last read, and how much it keeps behind it.
  static constexpr std::uint64_t kAheadMs = 2000;
  static constexpr std::uint64_t kBehindMs = 1000;
  // A read waits at most this long for frames the worker is decoding.
  static constexpr int kReadWaitMs = 10000;

  // Sets up the decoding of a sound stream stored as `chunks` with header `info` and
  // format `format` (a WAVEFORMATEX); nullptr when no decoder takes the format or no chunk
  // holds anything.
  static std::unique_ptr<SoundTrack> open(const ByteSource& source, std::vector<IndexEntry> chunks,
                                          const AVISTREAMINFOA& info,
                                          const std::vector<std::uint8_t>& format);
  ~SoundTrack();
  SoundTrack(const SoundTrack&) = delete;
  SoundTrack& operator=(const SoundTrack&) = delete;

  int channels() const { return channels_; }
  int rate() const { return rate_; }
  std::uint64_t frames() const { return length_; }
  std::size_t frame_bytes() const { return std::size_t(channels_) * 2; }

  // Copies PCM frames [first, first + count) (within frames()) into dst. False when the
  // worker did not bring them within kReadWaitMs.
  bool read(std::uint64_t first, std::uint64_t count, std::uint8_t* dst);

 private:
  enum class Mode { Packets, Blocks, ParsedBytes };

  SoundTrack() = default;
  bool measure(const AVISTREAMINFOA& info);
  std::uint64_t total_bytes() const { return byte_starts_.empty() ? 0 : byte_starts_.back(); }
  bool read_bytes(std::uint64_t byte, std::size_t n, std::vector<std::uint8_t>& out) const;
  // Decodes chunk k alone with a fresh decoder; the frames it gives.
  std::uint64_t frames_of_lone_chunk(std::size_t k);
  std::uint64_t take_frames();

  void run();
  void position(std::uint64_t target);
  bool step(std::vector<std::uint8_t>& scratch);
  void append(const std::uint8_t* pcm, std::uint64_t first, std::uint64_t n);
  bool wants_more() const;

  const ByteSource* source_ = nullptr;
  std::vector<IndexEntry> chunks_;                 // the chunks that hold something
  std::vector<std::uint64_t> byte_starts_;         // chunks_.size() + 1 running totals
  std::unique_ptr<codecs::AudioDecoder> decoder_;  // the worker's once it runs
  Mode mode_ = Mode::Packets;
  int channels_ = 0;
  int rate_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t unit_frames_ = 0;         // frames of a packet or of a block
  std::size_t block_ = 1;                 // bytes of a block
  std::uint64_t ahead_ = 0, behind_ = 0;  // in frames

  // The worker's own, touched by no other thread.
  std::uint64_t next_chunk_ = 0;  // Packets
  std::uint64_t next_byte_ = 0;   // Blocks, ParsedBytes
  std::uint64_t decoded_at_ = 0;  // frame of the next frame the decoder gives
  bool finished_ = false;

  std::mutex mutex_;
  std::condition_variable work_;   // the worker waits here
  std::condition_variable ready_;  // readers wait here
  std::thread worker_;
  bool stop_ = false;
  bool jump_ = false;                 // a reader asked for a new position
  std::uint64_t target_ = 0;          // ... this one
  std::uint64_t generation_ = 0;      // counts jumps; decoded frames of an older one are dropped
  std::vector<std::uint8_t> window_;  // frames [begin_, end_)
  std::uint64_t begin_ = 0, end_ = 0;
  std::uint64_t clock_ = 0;   // the end of the last read
  std::uint64_t wanted_ = 0;  // the end of the read waiting now
  bool at_end_ = false;       // the decoder gave all it has up to end_
};

}  // namespace quba::avi
