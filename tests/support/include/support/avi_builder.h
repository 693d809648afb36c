// AVI files of any layout for the reader's tests, built byte by byte by the one AVI writer
// (tools/assetgen/avi_writer.h): idx1 relative to 'movi' or absolute, no index, a garbage
// index, 'LIST rec ' groups, JUNK inside movi, odd chunk sizes, OpenDML super indexes with
// standard indexes and an 'AVIX' continuation. Link target: quba_test_support.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "assetgen/avi_writer.h"
#include "system/mm/mmtypes.h"

namespace quba::test {

using avi_writer::AviPlan;
using avi_writer::build_avi;
using avi_writer::Bytes;
using avi_writer::chunk_id;
using avi_writer::fcc;
using avi_writer::IndexKind;
using avi_writer::MoviChunk;
using avi_writer::RiffWriter;
using avi_writer::StreamPlan;

inline Bytes bitmap_format(int w, int h, int bits, std::uint32_t compression,
                           const std::vector<RGBQUAD>& palette = {}, std::uint32_t clr_used = 0) {
  avi_writer::BitmapInfo bi;
  bi.width = w;
  bi.height = h;
  bi.bits = bits;
  bi.compression = compression;
  bi.clr_used = clr_used ? clr_used : std::uint32_t(palette.size());
  bi.colour_table.resize(palette.size() * 4);
  if (!palette.empty()) std::memcpy(bi.colour_table.data(), palette.data(), palette.size() * 4);
  return avi_writer::bitmap_info(bi);
}

inline Bytes pcm_format(int channels, int rate, int bits) {
  avi_writer::WaveFormat w;
  w.tag = WAVE_FORMAT_PCM;
  w.channels = std::uint16_t(channels);
  w.rate = std::uint32_t(rate);
  w.block_align = std::uint16_t(channels * bits / 8);
  w.avg_bytes_per_sec = std::uint32_t(rate) * w.block_align;
  w.bits = std::uint16_t(bits);
  return avi_writer::wave_format_ex(w);
}

}  // namespace quba::test
