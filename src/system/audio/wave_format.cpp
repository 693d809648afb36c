#include "system/audio/wave_format.h"

#include <bit>
#include <cstring>

namespace quba::audio {
namespace {

// SPEAKER_* bits of a channel mask, lowest bit first, and how each folds into stereo.
struct SpeakerFold {
  float left, right;
};
constexpr float kHalfPower = 0.70710678f;
constexpr SpeakerFold kSpeakerFold[18] = {
    {1, 0},                    // front left
    {0, 1},                    // front right
    {kHalfPower, kHalfPower},  // front centre
    {0, 0},                    // low frequency (dropped, as stereo downmixes do)
    {kHalfPower, 0},           // back left
    {0, kHalfPower},           // back right
    {1, 0},                    // front left of centre
    {0, 1},                    // front right of centre
    {0.5f, 0.5f},              // back centre
    {kHalfPower, 0},           // side left
    {0, kHalfPower},           // side right
    {0.5f, 0.5f},              // top centre
    {kHalfPower, 0},           // top front left
    {0.5f, 0.5f},              // top front centre
    {0, kHalfPower},           // top front right
    {kHalfPower, 0},           // top back left
    {0.5f, 0.5f},              // top back centre
    {0, kHalfPower},           // top back right
};

// The channel masks Windows assumes for plain formats of 1..8 channels.
constexpr DWORD kDefaultMask[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};

void set_fold(SourceFormat& f, DWORD mask) {
  if (f.channels == 1) {
    f.to_left[0] = f.to_right[0] = 1.0f;  // mono plays at full level on both sides
    return;
  }
  if (std::popcount(mask) != f.channels) mask = kDefaultMask[f.channels];
  int channel = 0;
  for (int bit = 0; bit < 18 && channel < f.channels; ++bit) {
    if (mask & (DWORD(1) << bit)) {
      f.to_left[channel] = kSpeakerFold[bit].left;
      f.to_right[channel] = kSpeakerFold[bit].right;
      ++channel;
    }
  }
  // Keep a full-scale signal on every channel from clipping after the fold.
  float sum_left = 0, sum_right = 0;
  for (int c = 0; c < f.channels; ++c) {
    sum_left += f.to_left[c];
    sum_right += f.to_right[c];
  }
  const float peak = std::max(sum_left, sum_right);
  if (peak > 1.0f) {
    for (int c = 0; c < f.channels; ++c) {
      f.to_left[c] /= peak;
      f.to_right[c] /= peak;
    }
  }
}

// {xxxxxxxx-0000-0010-8000-00AA00389B71}: the sub-formats that stand for a format tag.
bool is_tag_guid(const MMGUID& g) {
  static constexpr BYTE tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, tail, 8) == 0;
}

inline float s24(const unsigned char* p) {
  int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
  return float(v) * (1.0f / 2147483648.0f);
}

}  // namespace

std::optional<SourceFormat> parse_wave_format(const WAVEFORMATEX* wf) {
  if (wf == nullptr) return std::nullopt;
  // A plain format may come as the 16-byte PCMWAVEFORMAT of older files, without cbSize:
  // only the extensible form is read past those 16 bytes.
  WAVEFORMATEX base{};
  std::memcpy(&base, wf, 16);
  WORD tag = base.wFormatTag;
  DWORD mask = 0;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    std::memcpy(&base.cbSize, reinterpret_cast<const unsigned char*>(wf) + 16, 2);
    if (base.cbSize < 22) return std::nullopt;
    WAVEFORMATEXTENSIBLE ext;
    std::memcpy(&ext, wf, sizeof ext);
    if (!is_tag_guid(ext.SubFormat) || ext.SubFormat.Data1 > 0xFFFF) return std::nullopt;
    tag = WORD(ext.SubFormat.Data1);
    mask = ext.dwChannelMask;
    if (ext.wValidBitsPerSample > base.wBitsPerSample) return std::nullopt;
  }
  SourceFormat f;
  const int bits = base.wBitsPerSample;
  if (tag == WAVE_FORMAT_PCM) {
    switch (bits) {
      case 8: f.type = SampleType::U8; break;
      case 16: f.type = SampleType::S16; break;
      case 24: f.type = SampleType::S24; break;
      case 32: f.type = SampleType::S32; break;
      default: return std::nullopt;
    }
  } else if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if (bits == 32) f.type = SampleType::F32;
    else if (bits == 64) f.type = SampleType::F64;
    else return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (base.nChannels < 1 || base.nChannels > 8) return std::nullopt;
  if (base.nSamplesPerSec < 1 || base.nSamplesPerSec > kMaxSourceRate) return std::nullopt;
  if (base.nBlockAlign != base.nChannels * (bits / 8)) return std::nullopt;
  f.channels = base.nChannels;
  f.rate = int(base.nSamplesPerSec);
  f.block_align = base.nBlockAlign;
  set_fold(f, mask);
  return f;
}

void decode_frames(const SourceFormat& f, const unsigned char* in, size_t frames, float* out) {
  const int ch = f.channels;
  float s[8];
  for (size_t i = 0; i < frames; ++i, in += f.block_align) {
    for (int c = 0; c < ch; ++c) {
      switch (f.type) {
        case SampleType::U8: s[c] = (float(in[c]) - 128.0f) * (1.0f / 128.0f); break;
        case SampleType::S16: {
          int16_t v;
          std::memcpy(&v, in + 2 * c, 2);
          s[c] = float(v) * (1.0f / 32768.0f);
          break;
        }
        case SampleType::S24: s[c] = s24(in + 3 * c); break;
        case SampleType::S32: {
          int32_t v;
          std::memcpy(&v, in + 4 * c, 4);
          s[c] = float(v) * (1.0f / 2147483648.0f);
          break;
        }
        case SampleType::F32: std::memcpy(&s[c], in + 4 * c, 4); break;
        case SampleType::F64: {
          double v;
          std::memcpy(&v, in + 8 * c, 8);
          s[c] = float(v);
          break;
        }
      }
    }
    float l = 0, r = 0;
    for (int c = 0; c < ch; ++c) {
      l += s[c] * f.to_left[c];
      r += s[c] * f.to_right[c];
    }
    out[2 * i] = l;
    out[2 * i + 1] = r;
  }
}

}  // namespace quba::audio
