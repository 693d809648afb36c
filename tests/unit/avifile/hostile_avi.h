// Hostile AVI files whose size is chosen by the caller, for the reader's tests and for the
// benchmark that shows their cost grows linearly with their size.
#pragma once

#include <cstdint>

#include "support/avi_builder.h"

namespace quba::test {

// A 1 x 1 24-bit frame of one colour (0xRRGGBB).
inline Bytes bgr_pixel(std::uint32_t rgb) {
  return {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16), 0};
}

// One 1 x 1 video stream with a super index of `slots` entries, each pointing at the next
// 32-byte step of one region where every step reads as the header of a standard index
// running to the end of the file.
inline Bytes hostile_super_index(std::uint32_t slots) {
  RiffWriter w;
  std::size_t riff = w.open("RIFF", "AVI ");
  std::size_t hdrl = w.open("LIST", "hdrl");
  w.chunk(fcc("avih"), Bytes(56, 0));
  std::size_t strl = w.open("LIST", "strl");
  RiffWriter h;
  h.id("vids");
  h.u32(0);
  for (int i = 0; i < 12; ++i) h.u32(i == 3 ? 1 : i == 4 ? 15 : 0);  // scale 1, rate 15
  w.chunk(fcc("strh"), h.b);
  w.chunk(fcc("strf"), bitmap_format(1, 1, 24, BI_RGB));
  const std::size_t indx = w.b.size() + 8;
  w.chunk(fcc("indx"), Bytes(24 + std::size_t(slots) * 16, 0));
  w.close(strl);
  w.close(hdrl);
  std::size_t movi = w.open("LIST", "movi");
  w.chunk(fcc("00dc"), bgr_pixel(0x123456));
  const std::size_t region = w.b.size();
  for (std::uint32_t k = 0; k < slots; ++k) {
    w.id("ix00");
    w.u32(0x7FFFFFF0);  // to the end of the file
    w.u16(2);           // longs per entry
    w.u8(0);
    w.u8(1);            // an index of chunks
    w.u32(0x7FFFFFFF);  // entries in use
    w.id("00dc");
    w.u64(0);
    w.u32(0);
  }
  w.close(movi);
  w.close(riff);
  w.b[indx] = 4;
  w.patch32(indx + 4, slots);
  for (std::uint32_t k = 0; k < slots; ++k) {
    w.patch64(indx + 24 + std::size_t(k) * 16, region + 32 * std::size_t(k));
    w.patch32(indx + 24 + std::size_t(k) * 16 + 8, 32);
  }
  return w.b;
}

// A 1 x 1 24-bit clip: a frame of 0x0A0B0C, `dropped` empty chunks, a frame of 0x010203.
inline Bytes dropped_run(int dropped) {
  AviPlan s;
  StreamPlan v;
  v.format = bitmap_format(1, 1, 24, BI_RGB);
  s.streams = {v};
  s.movi.reserve(std::size_t(dropped) + 2);
  s.movi.push_back({0, "dc", bgr_pixel(0x0A0B0C)});
  for (int k = 0; k < dropped; ++k) s.movi.push_back({0, "dc", {}});
  s.movi.push_back({0, "dc", bgr_pixel(0x010203)});
  return build_avi(s);
}

// A 1 x 1 RLE8 clip of `frames` frames with `changes` palette changes spread evenly
// before the frames after the first, each setting entry 0 to a colour of its own.
inline Bytes palette_storm(int frames, int changes, IndexKind index = IndexKind::Relative) {
  AviPlan s;
  s.index = index;
  StreamPlan v;
  v.format = bitmap_format(1, 1, 8, BI_RLE8, std::vector<RGBQUAD>(256));
  v.flags = 0x10000;  // palette changes
  s.streams = {v};
  const int per = frames > 1 ? changes / (frames - 1) : 0;
  s.movi.reserve(std::size_t(frames) + std::size_t(changes));
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; f > 0 && c < per; ++c) {
      const int n = (f - 1) * per + c;
      s.movi.push_back({0, "pc", {0, 1, 0, 0, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), 0}});
    }
    s.movi.push_back({0, "dc", {0, 1}, true});  // end of picture: every pixel index 0
  }
  return build_avi(s);
}

}  // namespace quba::test
