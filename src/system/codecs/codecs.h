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
// 18-byte header (cbSize of them).
struct AudioFormat {
  std::uint16_t tag = 0;
  int channels = 0;
  int rate = 0;
  int block_align = 0;
  int bits = 0;
  std::uint32_t bytes_per_second = 0;
  std::span<const std::uint8_t> extra;
};

// Decodes a whole compressed sound track, fed in pieces in stream order, into 16-bit
// interleaved PCM.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  int channels() const { return channels_; }
  int rate() const { return rate_; }
  // Decodes what it can of the next bytes of the track; false once the PCM reached its
  // limit (the rest is not wanted).
  virtual bool feed(const std::uint8_t* data, std::size_t size) = 0;
  // Decodes what is left; the PCM is then whole.
  virtual void finish() = 0;
  // The PCM so far, whole frames of channels() 16-bit little-endian samples.
  const std::vector<std::uint8_t>& pcm() const { return pcm_; }
  std::vector<std::uint8_t> take_pcm() { return std::move(pcm_); }

 protected:
  int channels_ = 0;
  int rate_ = 0;
  std::vector<std::uint8_t> pcm_;
};

// A decoder for the format, or nullptr when no decoder knows its tag. Plain PCM and float
// formats are not taken: they need no decoding. The PCM stops growing at max_pcm_bytes.
std::unique_ptr<AudioDecoder> open_audio_decoder(const AudioFormat& format,
                                                 std::size_t max_pcm_bytes);

}  // namespace quba::codecs
