// The decoders the library knows, tried in order: its own for uncompressed and RLE frames
// (exact and fast), then libavcodec for every other FourCC it knows. Adding a codec: write
// decoders/<codec>.cpp exporting its DecoderEntry, declare it here and put it in the table.
#include "aviplay/avifile/decoders/decoder.h"

namespace quba::avi {

extern const DecoderEntry kRawDecoder;
extern const DecoderEntry kRle8Decoder;
extern const DecoderEntry kRle4Decoder;
extern const DecoderEntry kLibavDecoder;

std::span<const DecoderEntry> decoder_table() {
  static const DecoderEntry table[] = {kRawDecoder, kRle8Decoder, kRle4Decoder, kLibavDecoder};
  return table;
}

std::unique_ptr<FrameDecoder> create_decoder(const BITMAPINFOHEADER& format,
                                             std::span<const std::uint8_t> extra) {
  for (const DecoderEntry& e : decoder_table()) {
    if (auto d = e.create(format, extra)) return d;
  }
  return nullptr;
}

}  // namespace quba::avi
