// A wave format block and sound data as a clip's sound stream hands them to the wave-out
// device: the format is checked, the data decoded and rate-converted. Neither may crash,
// read out of bounds or hang on any input. Only the start of the converted stream is
// rendered, so the time goes to the parser and the decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/audio/voice_stream.h"
#include "system/audio/wave_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quba;
  // The format block as read from the file, padded with zeros to the extensible size.
  WAVEFORMATEXTENSIBLE block{};
  const size_t head = std::min(size, sizeof block);
  std::memcpy(&block, data, head);
  auto format = audio::parse_wave_format(&block.Format);
  if (!format) return 0;
  // Keep the per-rate kernels few, as a real run has them: fold the rate onto a handful.
  static const int kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 7, 384000};
  format->rate = kRates[format->rate % 8];
  const uint8_t* samples = data + head;
  const size_t frames = (size - head) / size_t(format->block_align);
  std::vector<float> stereo(2 * frames);
  audio::decode_frames(*format, samples, frames, stereo.data());
  audio::VoiceStream stream(format->rate);
  stream.push(stereo.data(), frames);
  // A bounded part of the output, 1024 frames in four calls: enough for the rate
  // converter to reach its steady path and drop consumed input at the high rates,
  // without rendering a 7 Hz stream at the output rate to its end (thousands of output
  // frames per input frame).
  constexpr int kChunk = 256, kMaxRenders = 4;
  std::vector<float> out(2 * kChunk);
  for (int i = 0; i < kMaxRenders && stream.render(out.data(), kChunk, 1.0f, 1.0f) == kChunk; ++i) {
  }
  return 0;
}
