// Video decoders: one file per compression format, each exporting one DecoderEntry that
// decoder_table.cpp lists. A decoder paints compressed frames onto a canvas the frame
// source owns, in one of two layouts the rest of the library turns into packed DIBs:
//   Indexed8: one palette index per pixel;
//   Bgr24:    three bytes B, G, R per pixel.
// The canvas has the stream's width and height, rows bottom-up (row 0 is the bottom of
// the picture), `stride` bytes apart (a multiple of 4). Every frame paints over the
// picture of the frame before it; when decoding restarts at a key frame (after a jump)
// the canvas is cleared to zeros first.
//
// Decoders must accept any bytes: they never read outside [data, data + size) nor write
// outside the canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "system/mm/mmtypes.h"

namespace quba::avi {

enum class CanvasKind { Indexed8, Bgr24 };

struct Canvas {
  std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::uint8_t* row(int y) const { return bits + std::size_t(y) * stride; }
};

class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  virtual CanvasKind kind() const = 0;
  // True when every non-empty frame paints the whole picture by itself, so a frame can be
  // decoded without its predecessors.
  virtual bool intra_only() const = 0;
  // Paints one frame; false when the frame cannot be decoded (the canvas may then be
  // partly painted and is not to be shown).
  virtual bool decode(const std::uint8_t* data, std::size_t size, const Canvas& canvas) = 0;
  // True when a frame of `size` bytes holds the canvas's rows as they are, from the bottom
  // one at the canvas's stride and without padding: its first stride x height bytes can be
  // read straight into the canvas, with the picture decode() would paint.
  virtual bool stored_as_canvas(std::size_t size, const Canvas& canvas) const {
    (void)size;
    (void)canvas;
    return false;
  }
  // Called before decoding restarts at a key frame after a jump: a decoder that keeps
  // pictures of its own forgets them.
  virtual void restart() {}
  // True when the codec is lossy: decoded colours are near the coded ones, not equal.
  virtual bool lossy() const { return false; }

  // Decoders whose pictures may come out later than their frames go in (reordered
  // B-frames, a picture held back until the next frame) say so here, and are driven with
  // the four calls below instead of decode: frames go in tagged with their entry, and the
  // pictures come out in the order they are shown, each with the tag of the frame that
  // carried it (-1 when the codec lost it).
  virtual bool delays() const { return false; }
  virtual bool send(const std::uint8_t* data, std::size_t size, std::int64_t tag) { return false; }
  // No more frames follow: the pictures held back come out.
  virtual void finish() {}
  // Makes the oldest picture that came out the current one; false when none is waiting.
  virtual bool next(std::int64_t* tag) { return false; }
  // Paints the current picture onto the canvas.
  virtual bool paint(const Canvas& canvas) { return false; }
};

struct DecoderEntry {
  const char* name;
  // A decoder for this format (width > 0 and height != 0 already checked), or nullptr
  // when this entry does not handle it. `extra` holds the stored format's bytes after
  // its 40-byte header (codec set-up data or the colour table).
  std::unique_ptr<FrameDecoder> (*create)(const BITMAPINFOHEADER& format,
                                          std::span<const std::uint8_t> extra);
};

// Every decoder, in the order they are tried.
std::span<const DecoderEntry> decoder_table();

// The first decoder of the table that takes the format, or nullptr.
std::unique_ptr<FrameDecoder> create_decoder(const BITMAPINFOHEADER& format,
                                             std::span<const std::uint8_t> extra = {});

// Bytes per row of an uncompressed DIB: rows padded to 4 bytes.
constexpr std::size_t dib_stride(std::int64_t width, int bit_count) {
  return std::size_t(((width * bit_count + 31) / 32) * 4);
}

}  // namespace quba::avi
