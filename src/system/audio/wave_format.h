// What a wave-out handle plays: a format block checked and turned into a decoder that
// yields stereo float frames (every channel layout folded down to two channels).
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "system/audio/mmsystem.h"

namespace quba::audio {

enum class SampleType { U8, S16, S24, S32, F32, F64 };

struct SourceFormat {
  SampleType type = SampleType::S16;
  int channels = 2;
  int rate = 44100;
  int block_align = 4;  // bytes per frame
  // Gain of each source channel into the left and right output channel.
  std::array<float, 8> to_left{};
  std::array<float, 8> to_right{};
};

constexpr int kMaxSourceRate = 768000;

// The playable format a block describes, or nothing (WAVERR_BADFORMAT). Reads 16 bytes
// (a PCMWAVEFORMAT is enough), and cbSize plus 22 bytes only for WAVE_FORMAT_EXTENSIBLE.
std::optional<SourceFormat> parse_wave_format(const WAVEFORMATEX* format);

// Decodes `frames` whole frames from `in` into interleaved stereo float `out`.
void decode_frames(const SourceFormat& format, const unsigned char* in, size_t frames, float* out);

}  // namespace quba::audio
