// Rows of a colour-keyed frame over a background: the frame's colour where it is not the
// key, the background's where it is. For 8-bit frames the colour table says which indices
// are keyed; 24-bit frames are compared pixel by pixel (a plain loop, an AVX2 one and an
// AVX-512 VBMI one). A
// lossy codec's frames key the colours near the key too (near_key). One plain loop, and vector versions
// the CPU picks once: AVX2 (colours from single table loads, as gather instructions are
// slow on CPUs with the gather-data-sampling fix, or from permutes where a block's indices
// are all below 16) and AVX-512 VBMI (colours from permutes over the table held in
// registers, no table loads at all).
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "system/gfx/gdi_internal.h"

namespace quba::gfx::detail {

namespace {
constexpr float kChromaRoom = 88.0f;
constexpr float kLumaWeight = (88.0f / 48.0f) * (88.0f / 48.0f);
}  // namespace

// Near the key, for a lossy codec's frames: within an ellipse of 48 levels of luma and 88
// of chroma (BT.601: Y = .299 R + .587 G + .114 B, Cb = .564 (B - Y), Cr = .713 (R - Y)) of
// the key's colour. The chroma room is the wider one: these codecs keep chroma at half
// resolution (4:2:0 or 4:2:2) and quantise it coarsely, so a backdrop pixel next to the
// figure takes up to half of the figure's chroma difference, while its luma, kept at full
// resolution, stays near the key's (apart from the ringing of the 8 x 8 blocks). A pixel
// off in luma and chroma both is the figure's own. Over a dancer clip on magenta encoded
// with MPEG-4, H.264 and Motion JPEG at ffmpeg's default and at good qualities, this keys
// all but at most 0.45 % of a frame's backdrop, and keeps every pixel of the figure but some
// of its edge (the dancer's reds lie 103 levels of chroma from magenta).
bool near_key(Pixel c, Pixel key) {
  const float dr = float(int((c >> 16) & 0xFF) - int((key >> 16) & 0xFF));
  const float dg = float(int((c >> 8) & 0xFF) - int((key >> 8) & 0xFF));
  const float db = float(int(c & 0xFF) - int(key & 0xFF));
  const float y = 0.299f * dr + 0.587f * dg + 0.114f * db;
  const float cb = 0.564f * (db - y), cr = 0.713f * (dr - y);
  // (y / 48)^2 + (|c| / 88)^2 <= 1, times 88^2
  return y * y * kLumaWeight + cb * cb + cr * cr <= kChromaRoom * kChromaRoom;
}

const KeyedTable& keyed_table(const Pixel* palette, Pixel key, bool near) {
  static KeyedTable t;
  static Pixel from[256];
  static Pixel for_key = 0;
  static bool for_near = false;
  static bool valid = false;
  if (valid && key == for_key && near == for_near && std::memcmp(from, palette, sizeof from) == 0)
    return t;
  std::memcpy(from, palette, sizeof from);
  for (int i = 0; i < 256; ++i) {
    const bool keyed = palette[i] == key || (near && near_key(palette[i], key));
    const Pixel c = keyed ? kKeyed : palette[i];
    t.colour[i] = c;
    for (int b = 0; b < 4; ++b) t.plane[b][i] = BYTE(c >> (8 * b));
  }
  for_key = key;
  for_near = near;
  valid = true;
  return t;
}

namespace {

void keyed_row24_plain(Pixel* __restrict out, const Pixel* __restrict bg, const BYTE* __restrict p,
                       int n, Pixel key, bool near) {
  for (int i = 0; i < n; ++i, p += 3) {
    const Pixel c = make_pixel(p[2], p[1], p[0]);
    out[i] = (c == key || (near && near_key(c, key))) ? bg[i] : c;
  }
}

template <void (*Row)(Pixel* __restrict, const Pixel* __restrict, const BYTE* __restrict, int,
                      Pixel, bool)>
void rows24_of(const Keyed24Band& b, Pixel key, bool near) {
  for (int y = 0; y < b.rows; ++y)
    Row(b.out + y * b.out_stride, b.bg + y * b.bg_stride, b.src + y * b.src_stride, b.width, key,
        near);
}

void keyed_row8_plain(Pixel* __restrict out, const Pixel* __restrict bg, const BYTE* __restrict idx,
                      int n, const KeyedTable& t, int) {
  for (int i = 0; i < n; ++i) {
    const Pixel c = t.colour[idx[i]];
    out[i] = c == kKeyed ? bg[i] : c;
  }
}

template <void (*Row)(Pixel* __restrict, const Pixel* __restrict, const BYTE* __restrict, int,
                      const KeyedTable&, int)>
void rows_of(const KeyedBand& b, const KeyedTable& t, int blank) {
  for (int y = 0; y < b.rows; ++y)
    Row(b.out + y * b.out_stride, b.bg + y * b.bg_stride, b.idx + y * b.idx_stride, b.width, t,
        blank);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline void keyed8_avx2(Pixel* __restrict out,
                                                        const Pixel* __restrict bg,
                                                        const BYTE* __restrict p,
                                                        const Pixel* __restrict t) {
  const __m256i c = _mm256_setr_epi32(int(t[p[0]]), int(t[p[1]]), int(t[p[2]]), int(t[p[3]]),
                                      int(t[p[4]]), int(t[p[5]]), int(t[p[6]]), int(t[p[7]]));
  const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float*>(bg));
  // The key's top bit picks the background.
  const __m256 r = _mm256_blendv_ps(_mm256_castsi256_ps(c), b, _mm256_castsi256_ps(c));
  _mm256_storeu_ps(reinterpret_cast<float*>(out), r);
}

// Eight indices below 16 (clips of few colours): their colours from permutes of the table's
// first 16 entries held in two registers, bit 3 of the index picking the register.
__attribute__((target("avx2"))) inline void keyed8_avx2_few(Pixel* __restrict out,
                                                            const Pixel* __restrict bg,
                                                            const BYTE* __restrict p, __m256i lo,
                                                            __m256i hi) {
  const __m256i i = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  const __m256 c = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(lo, i)),
                                    _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(hi, i)),
                                    _mm256_castsi256_ps(_mm256_slli_epi32(i, 28)));
  const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float*>(bg));
  _mm256_storeu_ps(reinterpret_cast<float*>(out), _mm256_blendv_ps(c, b, c));
}

// Blocks of 32 backdrop pixels (index `blank`) are copied from the background whole.
__attribute__((target("avx2"))) void keyed_row8_avx2(Pixel* __restrict out, const Pixel* __restrict bg,
                                                     const BYTE* __restrict idx, int n,
                                                     const KeyedTable& t, int blank) {
  const __m256i k = _mm256_set1_epi8(char(blank));
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.colour));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.colour + 8));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i ix = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx + i));
    if (blank >= 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi8(ix, k)) == -1) {
      std::memcpy(out + i, bg + i, 32 * sizeof(Pixel));
      continue;
    }
    if (_mm256_testz_si256(ix, _mm256_set1_epi8(char(0xF0)))) {
      for (int j = 0; j < 32; j += 8) keyed8_avx2_few(out + i + j, bg + i + j, idx + i + j, lo, hi);
      continue;
    }
    for (int j = 0; j < 32; j += 8) keyed8_avx2(out + i + j, bg + i + j, idx + i + j, t.colour);
  }
  for (; i + 8 <= n; i += 8) keyed8_avx2(out + i, bg + i, idx + i, t.colour);
  keyed_row8_plain(out + i, bg + i, idx + i, n - i, t, blank);
}

// Eight B, G, R pixels (24 bytes, and 4 more read past them) widened to 32 bits by two
// shuffles, and the key's lanes taking the background: by equality, or by the measure of
// near_key in eight float lanes (the same operations in the same order, so the same answer).
__attribute__((target("avx2"))) void keyed_row24_avx2(Pixel* __restrict out,
                                                      const Pixel* __restrict bg,
                                                      const BYTE* __restrict p, int n, Pixel key,
                                                      bool near) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i k = _mm256_set1_epi32(int(key));
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256 kr = _mm256_set1_ps(float((key >> 16) & 0xFF));
  const __m256 kg = _mm256_set1_ps(float((key >> 8) & 0xFF));
  const __m256 kb = _mm256_set1_ps(float(key & 0xFF));
  const __m256 wy = _mm256_set1_ps(kLumaWeight), room = _mm256_set1_ps(kChromaRoom * kChromaRoom);
  int i = 0;
  // 28 bytes are read for 8 pixels: the loop stops 2 pixels short of the row's end.
  for (; i + 10 <= n; i += 8, p += 24) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
    const __m128i b =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), spread);
    const __m256i c = _mm256_set_m128i(b, a);
    __m256i keyed = _mm256_cmpeq_epi32(c, k);
    if (near) {
      const __m256 dr = _mm256_sub_ps(
          _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), byte)), kr);
      const __m256 dg = _mm256_sub_ps(
          _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), byte)), kg);
      const __m256 db = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_and_si256(c, byte)), kb);
      const __m256 y = _mm256_add_ps(
          _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.299f), dr),
                        _mm256_mul_ps(_mm256_set1_ps(0.587f), dg)),
          _mm256_mul_ps(_mm256_set1_ps(0.114f), db));
      const __m256 cb = _mm256_mul_ps(_mm256_set1_ps(0.564f), _mm256_sub_ps(db, y));
      const __m256 cr = _mm256_mul_ps(_mm256_set1_ps(0.713f), _mm256_sub_ps(dr, y));
      const __m256 d = _mm256_add_ps(
          _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(y, y), wy), _mm256_mul_ps(cb, cb)),
          _mm256_mul_ps(cr, cr));
      keyed = _mm256_or_si256(keyed, _mm256_castps_si256(_mm256_cmp_ps(d, room, _CMP_LE_OQ)));
    }
    const __m256i bgv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bg + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(c, bgv, keyed));
  }
  keyed_row24_plain(out + i, bg + i, p, n - i, key, near);
}

#define QUBA_VBMI __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,bmi2")))

// The table's first 32 colours and its byte planes, in registers for a row.
struct VbmiTable {
  __m512i colour[2];
  __m512i plane[4][4];
};

// 16 colours to out, the background's pixel where one is keyed; only the lanes of m (all
// of them but at a row's end, where masked loads and stores keep within the row).
QUBA_VBMI inline void store16(Pixel* __restrict out, const Pixel* __restrict bg, __m512i c,
                              __mmask16 m) {
  const __mmask16 keyed = _mm512_movepi32_mask(c);
  if (m == 0xFFFF) {
    _mm512_storeu_si512(out, _mm512_mask_blend_epi32(keyed, c, _mm512_loadu_si512(bg)));
    return;
  }
  _mm512_mask_storeu_epi32(out, m, _mm512_mask_loadu_epi32(c, keyed & m, bg));
}

// 64 indices (`ix`, also at `idx`) to 64 pixels, of which the first `valid` are stored.
// Keyed entries have the top byte 0xFF (no colour has it): their lanes take the background.
//  - Every index below 32 (clips of few colours): 16 indices widened to 32-bit lanes, and their
//    colours from one two-register permute of the table's first 32 entries.
//  - Otherwise each byte plane of the table, 256 bytes in four registers, is looked up with
//    two two-register permutes, the index's top bit picking the half (one permute does when
//    every index is below 64). The indices are first reordered (4-byte groups transposed
//    across the 128-bit lanes) so that the in-lane unpacks that interleave the planes leave
//    16 consecutive pixels in each result.
QUBA_VBMI inline void keyed64_vbmi(Pixel* __restrict out, const Pixel* __restrict bg,
                                   const BYTE* __restrict idx, __m512i ix, const VbmiTable& t,
                                   __mmask64 valid) {
  if (_mm512_test_epi8_mask(ix, _mm512_set1_epi8(char(0xE0))) == 0) {
    for (int q = 0; q < 4; ++q) {
      const __mmask16 m = __mmask16(valid >> (16 * q));
      if (!m) break;
      const __m512i i32 =
          _mm512_maskz_cvtepu8_epi32(__mmask16(0xFFFF), _mm_maskz_loadu_epi8(m, idx + 16 * q));
      const __m512i c = _mm512_permutex2var_epi32(t.colour[0], i32, t.colour[1]);
      store16(out + 16 * q, bg + 16 * q, c, m);
    }
    return;
  }
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  // (The zero-masked form: GCC 12 warns about the plain one's undefined merge source.)
  ix = _mm512_maskz_permutexvar_epi32(__mmask16(0xFFFF), order, ix);
  const auto& p = t.plane;
  __m512i v[4];
  if (_mm512_test_epi8_mask(ix, _mm512_set1_epi8(char(0xC0))) == 0) {
    for (int b = 0; b < 4; ++b) v[b] = _mm512_maskz_permutexvar_epi8(~__mmask64(0), ix, p[b][0]);
  } else {
    const __mmask64 upper = _mm512_movepi8_mask(ix);
    for (int b = 0; b < 4; ++b) {
      const __m512i lo = _mm512_permutex2var_epi8(p[b][0], ix, p[b][1]);
      const __m512i hi = _mm512_permutex2var_epi8(p[b][2], ix, p[b][3]);
      v[b] = _mm512_mask_blend_epi8(upper, lo, hi);
    }
  }
  const __m512i bg_lo = _mm512_unpacklo_epi8(v[0], v[1]), bg_hi = _mm512_unpackhi_epi8(v[0], v[1]);
  const __m512i rf_lo = _mm512_unpacklo_epi8(v[2], v[3]), rf_hi = _mm512_unpackhi_epi8(v[2], v[3]);
  const __m512i o[4] = {_mm512_unpacklo_epi16(bg_lo, rf_lo), _mm512_unpackhi_epi16(bg_lo, rf_lo),
                        _mm512_unpacklo_epi16(bg_hi, rf_hi), _mm512_unpackhi_epi16(bg_hi, rf_hi)};
  for (int q = 0; q < 4; ++q) {
    const __mmask16 m = __mmask16(valid >> (16 * q));
    if (!m) break;
    store16(out + 16 * q, bg + 16 * q, o[q], m);
  }
}

// Sixteen 32-bit pixels keyed over the background: equal to the key, or near it (the
// measure of near_key in sixteen float lanes, the same operations in the same order, so the
// same answer); only the lanes of `lanes` are stored.
QUBA_VBMI inline void keyed16_24(Pixel* __restrict out, const Pixel* __restrict bg, __m512i c,
                                 __m512i k, bool near, __mmask16 lanes) {
  __mmask16 keyed = _mm512_cmpeq_epi32_mask(c, k);
  if (near) {
    // (Zero-masked forms with every lane: GCC 12 warns about the plain ones' merge source.)
    const __mmask16 all = 0xFFFF;
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512 dr =
        _mm512_sub_ps(_mm512_maskz_cvtepi32_ps(all, _mm512_and_si512(_mm512_maskz_srli_epi32(all, c, 16), byte)),
                      _mm512_maskz_cvtepi32_ps(all, _mm512_and_si512(_mm512_maskz_srli_epi32(all, k, 16), byte)));
    const __m512 dg =
        _mm512_sub_ps(_mm512_maskz_cvtepi32_ps(all, _mm512_and_si512(_mm512_maskz_srli_epi32(all, c, 8), byte)),
                      _mm512_maskz_cvtepi32_ps(all, _mm512_and_si512(_mm512_maskz_srli_epi32(all, k, 8), byte)));
    const __m512 db = _mm512_sub_ps(_mm512_maskz_cvtepi32_ps(all, _mm512_and_si512(c, byte)),
                                    _mm512_maskz_cvtepi32_ps(all, _mm512_and_si512(k, byte)));
    const __m512 y = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(0.299f), dr),
                                                 _mm512_mul_ps(_mm512_set1_ps(0.587f), dg)),
                                   _mm512_mul_ps(_mm512_set1_ps(0.114f), db));
    const __m512 cb = _mm512_mul_ps(_mm512_set1_ps(0.564f), _mm512_sub_ps(db, y));
    const __m512 cr = _mm512_mul_ps(_mm512_set1_ps(0.713f), _mm512_sub_ps(dr, y));
    const __m512 d = _mm512_add_ps(
        _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(y, y), _mm512_set1_ps(kLumaWeight)),
                      _mm512_mul_ps(cb, cb)),
        _mm512_mul_ps(cr, cr));
    keyed |= _mm512_cmp_ps_mask(d, _mm512_set1_ps(kChromaRoom * kChromaRoom), _CMP_LE_OQ);
  }
  if (lanes == 0xFFFF) {
    _mm512_storeu_si512(out, _mm512_mask_blend_epi32(keyed, c, _mm512_loadu_si512(bg)));
    return;
  }
  const __m512i r = _mm512_mask_mov_epi32(c, keyed, _mm512_maskz_loadu_epi32(keyed & lanes, bg));
  _mm512_mask_storeu_epi32(out, lanes, r);
}

// B, G, R pixels 64 at a time: three 64-byte loads (exactly the 192 bytes of the pixels)
// spread to four registers of 32-bit lanes by byte permutes over one or two of them; the
// row's last pixels 16 at a time with masked loads, so nothing past the row is read.
QUBA_VBMI void keyed_row24_vbmi(Pixel* __restrict out, const Pixel* __restrict bg,
                                const BYTE* __restrict p, int n, Pixel key, bool near) {
  // Byte 4j + c of group g takes byte 3j + c of the group's 48 bytes (c < 3; byte 3 is
  // cleared), counted from 0, 48, 32 and 16 in the registers the group starts in.
  alignas(64) static const auto kSpread = [] {
    std::array<std::array<BYTE, 64>, 4> t{};
    const int base[4] = {0, 48, 32, 16};
    for (int g = 0; g < 4; ++g)
      for (int j = 0; j < 16; ++j)
        for (int c = 0; c < 4; ++c) t[std::size_t(g)][std::size_t(4 * j + c)] = BYTE(c < 3 ? base[g] + 3 * j + c : 0);
    return t;
  }();
  const __mmask64 rgb = 0x7777777777777777ull;
  const __m512i s0 = _mm512_load_si512(kSpread[0].data()), s1 = _mm512_load_si512(kSpread[1].data());
  const __m512i s2 = _mm512_load_si512(kSpread[2].data()), s3 = _mm512_load_si512(kSpread[3].data());
  const __m512i k = _mm512_set1_epi32(int(key));
  int i = 0;
  for (; i + 64 <= n; i += 64, p += 192) {
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    const __m512i c = _mm512_loadu_si512(p + 128);
    keyed16_24(out + i, bg + i, _mm512_maskz_permutexvar_epi8(rgb, s0, a), k, near, 0xFFFF);
    keyed16_24(out + i + 16, bg + i + 16, _mm512_maskz_permutex2var_epi8(rgb, a, s1, b), k, near, 0xFFFF);
    keyed16_24(out + i + 32, bg + i + 32, _mm512_maskz_permutex2var_epi8(rgb, b, s2, c), k, near, 0xFFFF);
    keyed16_24(out + i + 48, bg + i + 48, _mm512_maskz_permutexvar_epi8(rgb, s3, c), k, near, 0xFFFF);
  }
  for (; i < n; i += 16, p += 48) {
    const int m = n - i < 16 ? n - i : 16;
    const __m512i raw = _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, unsigned(3 * m)), p);
    keyed16_24(out + i, bg + i, _mm512_maskz_permutexvar_epi8(rgb, s0, raw), k, near,
               __mmask16(_bzhi_u32(0xFFFFu, unsigned(m))));
  }
}

// Every block goes through the look-up, backdrop or not: a branch on the picture costs
// more in mispredictions than the look-ups it would save. The table is loaded into
// registers once for the band.
QUBA_VBMI void keyed_rows8_vbmi(const KeyedBand& band, const KeyedTable& kt, int) {
  VbmiTable t;
  for (int h = 0; h < 2; ++h) t.colour[h] = _mm512_loadu_si512(kt.colour + 16 * h);
  for (int b = 0; b < 4; ++b)
    for (int q = 0; q < 4; ++q) t.plane[b][q] = _mm512_load_si512(kt.plane[b] + 64 * q);
  const int n = band.width;
  const __mmask64 tail = _bzhi_u64(~0ull, unsigned(n % 64));
  for (int y = 0; y < band.rows; ++y) {
    Pixel* __restrict out = band.out + y * band.out_stride;
    const Pixel* __restrict bg = band.bg + y * band.bg_stride;
    const BYTE* __restrict idx = band.idx + y * band.idx_stride;
    int i = 0;
    for (; i + 64 <= n; i += 64)
      keyed64_vbmi(out + i, bg + i, idx + i, _mm512_loadu_si512(idx + i), t, ~__mmask64(0));
    if (i < n)
      keyed64_vbmi(out + i, bg + i, idx + i, _mm512_maskz_loadu_epi8(tail, idx + i), t, tail);
  }
}
#undef QUBA_VBMI
#endif

#if defined(__x86_64__)
// What the avx512vbmi rows need of the CPU.
bool has_vbmi() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
}
#endif

}  // namespace

std::vector<KeyedRows8Variant> keyed_rows8_variants() {
  std::vector<KeyedRows8Variant> v{{"plain", &rows_of<keyed_row8_plain>}};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) v.push_back({"avx2", &rows_of<keyed_row8_avx2>});
  if (has_vbmi()) v.push_back({"avx512vbmi", &keyed_rows8_vbmi});
#endif
  return v;
}

std::vector<KeyedRows24Variant> keyed_rows24_variants() {
  std::vector<KeyedRows24Variant> v{{"plain", &rows24_of<keyed_row24_plain>}};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) v.push_back({"avx2", &rows24_of<keyed_row24_avx2>});
  if (has_vbmi()) v.push_back({"avx512vbmi", &rows24_of<keyed_row24_vbmi>});
#endif
  return v;
}

void keyed_rows24(const Keyed24Band& band, Pixel key, bool near) {
  static const KeyedRows24 rows = keyed_rows24_variants().back().rows;
  rows(band, key, near);
}

void keyed_rows8(const KeyedBand& band, const KeyedTable& t, int blank) {
  static const KeyedRows8 rows = keyed_rows8_variants().back().rows;
  rows(band, t, blank);
}

}  // namespace quba::gfx::detail
