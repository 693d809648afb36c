// The decoders the library knows. Adding a codec: write decoders/<codec>.cpp exporting its
// DecoderEntry, declare it here and put it in the table.
#include "aviplay/avifile/decoders/decoder.h"

namespace quba::avi {

extern const DecoderEntry kRawDecoder;
extern const DecoderEntry kRle8Decoder;
extern const DecoderEntry kRle4Decoder;

std::span<const DecoderEntry> decoder_table() {
  static const DecoderEntry table[] = {kRawDecoder, kRle8Decoder, kRle4Decoder};
  return table;
}

std::unique_ptr<FrameDecoder> create_decoder(const BITMAPINFOHEADER& format) {
  for (const DecoderEntry& e : decoder_table()) {
    if (auto d = e.create(format)) return d;
  }
  return nullptr;
}

}  // namespace quba::avi
