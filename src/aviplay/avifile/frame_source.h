// Decoded frames of one video stream as packed DIBs. Keeps the picture of the frame it
// decoded last, so playing forward decodes one frame per request; delta frames are
// decoded forward from the last key frame when the request jumps elsewhere. A codec that
// holds pictures back (B-frames, MPEG-1/2) is fed frames ahead of the one asked for and
// its pictures are matched to frames by the order they are shown in, so frame i shows
// picture i. Palette
// changes of the stream are applied to the colour table of the frame they precede and
// of every later frame; the colour table is kept every kPaletteCheckpoint changes, so
// going back restarts from the nearest one instead of from the first change.
//
// Looking up the frame a dropped frame repeats and the key frame a delta frame starts
// from are binary searches, so any order of requests costs no more than the decoding it
// needs.
//
// Every DIB handed out is also kept, up to kFrameCacheBytes for the source, and handed out
// again when its position is asked for once more: a clip played in a loop is decoded on
// its first pass only. A kept frame is the one its first request produced (its pixels and
// the colour table in force for it). Frames of fewer than kKeepMinPixels from a lossless
// codec are not kept: decoding one again takes microseconds (a 128 x 160 RLE frame about
// 10, at 15 frames a second a few hundredths of a percent of a core), while keeping every
// frame of a clip holds its whole decoded size (that clip's 57 frames, 1.2 MB).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "aviplay/avifile/avi_container.h"
#include "aviplay/avifile/avifile.h"
#include "aviplay/avifile/byte_source.h"
#include "aviplay/avifile/decoders/decoder.h"

namespace quba::avi {

// What one frame may take (avifile.h): a stream whose frames need more gets no source.
constexpr std::size_t kMaxFrameBytes = kAviMaxFrameBytes;
constexpr int kMaxDimension = 32768;
// What a frame source keeps of the frames it handed out, in bytes.
constexpr std::size_t kFrameCacheBytes = std::size_t(16) << 20;
constexpr std::size_t kKeepMinPixels = std::size_t(1) << 16;

class FrameSource {
 public:
  // nullptr when the stream is not video, has no usable format or decoder, or `wanted`
  // asks for a format that cannot be given (see avifile.h).
  static std::unique_ptr<FrameSource> create(std::shared_ptr<const Container> container,
                                             std::size_t stream,
                                             const BITMAPINFOHEADER* wanted);

  // The packed DIB of the frame at stream position pos, or nullptr. Valid until the next
  // call (a kept frame: until the source goes).
  void* get(std::int64_t pos);
  // True when the decoder is a lossy codec's.
  bool lossy() const { return decoder_->lossy(); }

 private:
  FrameSource() = default;
  bool bring_canvas_to(std::size_t i);
  bool bring_delayed_canvas_to(std::size_t i);
  std::int64_t key_ordinal(std::uint32_t key) const;
  bool key_known(std::uint32_t key) const;
  bool paint(std::size_t i);
  void update_palette(std::size_t i);
  void apply_palette_change(const PaletteChange& pc);
  void convert_output();
  void* keep(std::size_t i, const std::vector<std::uint8_t>& dib);

  std::shared_ptr<const Container> container_;
  const Stream* stream_ = nullptr;
  std::unique_ptr<FrameDecoder> decoder_;
  CanvasKind kind_ = CanvasKind::Indexed8;
  Canvas canvas_;
  std::vector<std::uint8_t> dib_;  // header, 256 colours for Indexed8, canvas bits
  std::int64_t shown_ = -1;        // entry whose picture the canvas holds

  RGBQUAD initial_palette_[256] = {};
  RGBQUAD palette_[256] = {};
  std::size_t palette_applied_ = 0;  // palette changes applied to palette_, in order
  std::size_t dib_palette_ = SIZE_MAX;  // palette_applied_ of the colour table in dib_
  // checkpoints_[k]: the colour table after the first (k + 1) * kPaletteCheckpoint changes.
  static constexpr std::size_t kPaletteCheckpoint = 256;
  std::vector<std::array<RGBQUAD, 256>> checkpoints_;

  // A decoder that holds pictures back: the next entry it is sent, the number of the next
  // picture it gives (-1 until the key frame's picture came out), of its current picture
  // and of the one on the canvas; the key frame decoding restarted at, and the number its
  // picture is expected to have; the pictures lost with that key frame's, when the count
  // had to start at a later one; the numbers learnt of key frames' pictures.
  static constexpr std::size_t kMaxLead = 32;
  std::size_t fed_ = 0;
  std::int64_t next_ord_ = -1, current_ord_ = -1, shown_ord_ = -1;
  std::int64_t anchor_key_ = 0, anchor_ord_ = -1;
  std::int64_t lost_from_ = 0, lost_to_ = 0;  // pictures this pass cannot give
  bool exact_ = false;                        // the count of this pass is the pictures' own
  std::deque<std::int64_t> recent_;           // tags of the last pictures of this pass
  bool finished_ = false;
  std::unordered_map<std::uint32_t, std::int64_t> key_ord_;

  std::vector<std::uint32_t> painted_;  // entries that are not dropped frames, in order
  std::vector<std::uint32_t> keys_;     // key frames, in order

  int out_bits_ = 0;  // 0: hand out dib_; 24 or 32: convert into out_
  bool out_top_down_ = false;
  std::vector<std::uint8_t> out_;

  bool keeps_ = false;  // frames handed out are kept (see above)
  std::unordered_map<std::size_t, std::vector<std::uint8_t>> kept_;  // by entry position
  std::size_t kept_bytes_ = 0;

  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> palette_scratch_;
  std::unique_ptr<ReadWindow> palette_window_;  // palette changes lie close together
};

}  // namespace quba::avi
