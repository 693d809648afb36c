// Wave formats: which blocks play, and what their samples decode to.
#include "system/audio/wave_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quba::audio {
namespace {

// Checks which wave format blocks are accepted and what one frame of samples becomes as a stereo
// pair of floats. fmt fills a plain block, deriving block align and byte rate from the other
// fields, and extensible wraps such a block with a sub-format, a channel mask and a valid-bit
// count. The tests pass these blocks to parse_wave_format and, where sample values matter, give
// the parsed result and a hand-built frame to decode_frames.
WAVEFORMATEX fmt(WORD tag, int channels, int bits, int rate = 44100) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

// A valid count of 0 means that every bit of the container is valid. The tag goes into the first
// field of the sub-format GUID, whose other fields are the fixed tail shared by format-tag
// sub-formats. cbSize is 22, the bytes that follow the 18-byte WAVEFORMATEX.
WAVEFORMATEXTENSIBLE extensible(DWORD sub, int channels, int bits, DWORD mask, WORD valid = 0) {
  WAVEFORMATEXTENSIBLE e{};
  e.Format = fmt(WAVE_FORMAT_EXTENSIBLE, channels, bits);
  e.Format.cbSize = 22;
  e.wValidBitsPerSample = valid ? valid : WORD(bits);
  e.dwChannelMask = mask;
  e.SubFormat = {sub, 0, 0x10, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  return e;
}

bool plays(const WAVEFORMATEXTENSIBLE& e) { return parse_wave_format(&e.Format).has_value(); }

TEST(WaveFormat, ExtensibleBlocks) {
  EXPECT_TRUE(plays(extensible(1, 2, 24, 3, 20)));
  EXPECT_TRUE(plays(extensible(3, 2, 32, 3)));
  auto odd = extensible(1, 2, 16, 3);
  odd.SubFormat.Data4[7] = 0;  // not a format-tag sub-format
  EXPECT_FALSE(plays(odd));
  auto short_ext = extensible(1, 2, 16, 3);
  short_ext.Format.cbSize = 10;
  EXPECT_FALSE(plays(short_ext));
  auto too_valid = extensible(1, 2, 16, 3, 24);
  EXPECT_FALSE(plays(too_valid));
  EXPECT_FALSE(plays(extensible(2, 2, 16, 3))) << "ADPCM sub-format";
}

TEST(WaveFormat, SixteenBytePcmBlockIsEnough) {
  // The PCMWAVEFORMAT of older files has no cbSize; nothing past it may be read.
  const WAVEFORMATEX full = fmt(WAVE_FORMAT_PCM, 2, 16, 22050);
  // The allocation is exactly 16 bytes, so cbSize, at offset 16, lies outside it and a memory
  // checker can report a read of it.
  auto block = std::make_unique<unsigned char[]>(16);
  std::memcpy(block.get(), &full, 16);
  const auto f = parse_wave_format(reinterpret_cast<const WAVEFORMATEX*>(block.get()));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rate, 22050);
  EXPECT_EQ(f->channels, 2);
}

TEST(WaveFormat, SamplesDecodeToFullScaleFloats) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    std::vector<unsigned char> frame;
    float left, right;
  };
  std::vector<unsigned char> f32(8), f64(8);
  const float fv[2] = {0.75f, -1.0f};
  std::memcpy(f32.data(), fv, 8);
  const double dv = -0.5;
  std::memcpy(f64.data(), &dv, 8);
  // Integers are little-endian and scaled by half their range. Unsigned 8-bit is centred on 128,
  // so 0xFF gives (255 - 128) / 128; the s24 bytes 00 00 C0 are -0x400000, over 0x800000 that is
  // -0.5. Mono lands on both sides.
  const Case cases[] = {
      {"u8 stereo", fmt(WAVE_FORMAT_PCM, 2, 8), {0x00, 0xFF}, -1.0f, 127 / 128.0f},
      {"u8 mono", fmt(WAVE_FORMAT_PCM, 1, 8), {0x40}, -0.5f, -0.5f},
      {"s16", fmt(WAVE_FORMAT_PCM, 2, 16), {0x00, 0x80, 0xFF, 0x7F}, -1.0f, 32767 / 32768.0f},
      {"s24", fmt(WAVE_FORMAT_PCM, 2, 24), {0x00, 0x00, 0xC0, 0x00, 0x00, 0x40}, -0.5f, 0.5f},
      {"s32", fmt(WAVE_FORMAT_PCM, 2, 32), {0, 0, 0, 0x80, 0, 0, 0, 0x20}, -1.0f, 0.25f},
      {"f32", fmt(WAVE_FORMAT_IEEE_FLOAT, 2, 32), f32, 0.75f, -1.0f},
      {"f64 mono", fmt(WAVE_FORMAT_IEEE_FLOAT, 1, 64), f64, -0.5f, -0.5f},
      // FL FR FC (centre at 0.707 to both), scaled so full scale on all cannot clip.
      {"3 channels", fmt(WAVE_FORMAT_PCM, 3, 8), {0xFF, 0x80, 0xFF}, 0, 0},
  };
  for (const Case& c : cases) {
    auto f = parse_wave_format(&c.format);
    ASSERT_TRUE(f) << c.what;
    float out[2];
    decode_frames(*f, c.frame.data(), 1, out);
    if (std::string(c.what) == "3 channels") {
      // The table holds no result for this case, as it depends on the mix. Front right is 0x80,
      // silence, so the right side gets only the centre: 0.707 * 0.992 / 1.707, about 0.411.
      const float v = 127 / 128.0f;
      const float norm = 1 / (1 + 0.70710678f);
      EXPECT_NEAR(out[0], (v + 0.70710678f * v) * norm, 1e-5) << c.what;
      EXPECT_NEAR(out[1], 0.70710678f * v * norm, 1e-5) << c.what;
      continue;
    }
    EXPECT_FLOAT_EQ(out[0], c.left) << c.what;
    EXPECT_FLOAT_EQ(out[1], c.right) << c.what;
  }
}

TEST(WaveFormat, SurroundFoldsToStereoWithoutTheLowFrequencyChannel) {
  // 5.1: FL FR FC LFE BL BR, all at full scale but LFE.
  const auto surround = extensible(1, 6, 16, 0x3F);
  auto f = parse_wave_format(&surround.Format);
  ASSERT_TRUE(f);
  int16_t frame[6] = {32767, 0, 0, 32767, 0, 0};  // front left and the LFE
  float out[2];
  decode_frames(*f, reinterpret_cast<unsigned char*>(frame), 1, out);
  // The bound leaves room for the scaling that keeps a full mix within 1.0, which lowers a lone
  // channel.
  EXPECT_GT(out[0], 0.4f);
  EXPECT_EQ(out[1], 0.0f) << "LFE is dropped, front left stays left";
  int16_t full[6] = {32767, 32767, 32767, 32767, 32767, 32767};
  decode_frames(*f, reinterpret_cast<unsigned char*>(full), 1, out);
  EXPECT_LE(out[0], 1.0f);
  EXPECT_LE(out[1], 1.0f);
  EXPECT_GT(out[0], 0.99f);
}

}  // namespace
}  // namespace quba::audio
