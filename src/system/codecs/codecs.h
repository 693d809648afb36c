// Compressed video frames and sound tracks decoded through libavcodec, for formats the
// program has no decoder of its own for. Nothing here names a library type: callers hand
// in the stored format and the compressed bytes, and get pictures painted into their own
// buffer or 16-bit PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quba::codecs {

// How a decoder paints: one palette index per pixel (the caller's colour table applies),
// or three bytes B, G, R per pixel.
enum class Layout { Indexed8, Bgr24 };

// The caller's picture: rows bottom-up (row 0 is the bottom), `stride` bytes apart.
struct Picture {
  std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
};

// A video stream's stored format: the compression FourCC, the picture's size, the bit
// depth the file names, and the bytes the format holds after its 40-byte header (codec
// set-up data or a colour table).
struct VideoFormat {
  std::uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  int bit_count = 0;
  std::span<const std::uint8_t> extra;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  virtual Layout layout() const = 0;
  // True when every frame is a picture of its own (no frame refers to another).
  virtual bool intra_only() const = 0;
  // True when the codec is lossy: a decoded colour is near the colour that was coded, not
  // equal to it.
  virtual bool lossy() const = 0;
  // True when pictures may come out later than their frames go in (B-frames reordered, or
  // a picture held back until the next frame arrives). Such a decoder is driven with
  // send, finish, next and paint; the others with decode.
  virtual bool delays() const = 0;
  // Forgets earlier frames and pictures: the next one sent is a key frame after a jump.
  virtual void restart() = 0;
  // Decodes one compressed frame and paints the picture it gives onto `out`. False when
  // the bytes cannot be decoded.
  virtual bool decode(const std::uint8_t* data, std::size_t size, const Picture& out) = 0;

  // Sends one compressed frame, tagged; the pictures that come out wait, in the order they
  // are to be shown. False when the bytes cannot be decoded.
  virtual bool send(const std::uint8_t* data, std::size_t size, std::int64_t tag) = 0;
  // No more frames follow: the pictures held back come out.
  virtual void finish() = 0;
  // Makes the oldest waiting picture the current one (the one before is forgotten) and
  // gives the tag of the frame that carried it (-1 when the codec lost it); false when no
  // picture waits.
  virtual bool next(std::int64_t* tag) = 0;
  // Paints the current picture onto `out`; false when there is none.
  virtual bool paint(const Picture& out) = 0;
};

// A decoder for the format, or nullptr when no decoder knows its FourCC or it cannot be
// set up.
std::unique_ptr<VideoDecoder> open_video_decoder(const VideoFormat& format);

// A sound stream's stored format (the fields of WAVEFORMATEX) and the bytes after its
// 18-byte header (cbSize of them). `packets`: the stream keeps one packet of the codec in
// each chunk (an AVI sound stream whose sample size is 0), so each piece fed is a packet;
// otherwise the track is one byte stream, cut wherever its chunks happen to end.
struct AudioFormat {
  std::uint16_t tag = 0;
  int channels = 0;
  int rate = 0;
  int block_align = 0;
  int bits = 0;
  std::uint32_t bytes_per_second = 0;
  std::span<const std::uint8_t> extra;
  bool packets = false;
};

// Decodes a compressed sound track, fed in pieces in stream order, into 16-bit interleaved
// PCM. The layout is the first decoded frame's (the format's until a frame came out);
// frames of another layout later in the track are left out.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  int channels() const { return channels_; }
  int rate() const { return rate_; }
  // True when the codec reads the track through a parser that finds its frames in the
  // bytes, so pieces may cut frames anywhere.
  virtual bool parsed() const = 0;
  // Samples a byte-stream piece of `bytes` bytes decodes to, when the codec's frames have
  // a length given by their size (block codecs such as ADPCM, A-law); 0 when not.
  virtual std::int64_t samples_in(std::size_t bytes) const = 0;
  // Decodes what it can of the next piece; the samples are appended to pcm().
  virtual void feed(const std::uint8_t* data, std::size_t size) = 0;
  // Decodes what the codec still holds: the end of the track.
  virtual void finish() = 0;
  // Forgets everything fed so far, as before the first piece (for a jump); the layout
  // stays.
  virtual bool restart() = 0;
  // The PCM decoded and not yet taken: whole frames of channels() 16-bit little-endian
  // samples. The caller takes what it wants and clears it.
  std::vector<std::uint8_t>& pcm() { return pcm_; }

 protected:
  int channels_ = 0;
  int rate_ = 0;
  std::vector<std::uint8_t> pcm_;
};

// The extensible header (tag 0xFFFE): its 22 bytes after the 18-byte header end with the
// sub-format GUID, whose standard form {tttt0000-0000-0010-8000-00AA00389B71} carries a
// WAVEFORMATEX tag in its first two bytes.
constexpr std::uint16_t kExtensibleTag = 0xFFFE;
constexpr std::size_t kExtensibleBytes = 22;
inline constexpr std::uint8_t kStandardGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The tag the format stands for: its own, or for an extensible header the tag of a
// standard sub-format GUID (0 for another GUID, one that names its codec itself).
inline std::uint16_t sound_tag(const AudioFormat& f) {
  if (f.tag != kExtensibleTag) return f.tag;
  if (f.extra.size() < kExtensibleBytes) return 0;
  const std::uint8_t* guid = f.extra.data() + 6;
  for (int i = 0; i < 14; ++i)
    if (guid[2 + i] != kStandardGuidTail[i]) return 0;
  return std::uint16_t(guid[0] | (guid[1] << 8));
}

// Sound formats that need no decoding: plain PCM, float, and the extensible header over
// them (or one too short to name a sub-format, which the sound layer judges).
inline bool is_plain_sound(const AudioFormat& f) {
  if (f.tag == kExtensibleTag && f.extra.size() < kExtensibleBytes) return true;
  const std::uint16_t t = sound_tag(f);
  return t == 0x0001 || t == 0x0003;
}

// A decoder for the format, or nullptr when no decoder knows it (its tag, or the
// sub-format of an extensible header). Plain PCM and float are not taken.
std::unique_ptr<AudioDecoder> open_audio_decoder(const AudioFormat& format);

}  // namespace quba::codecs
