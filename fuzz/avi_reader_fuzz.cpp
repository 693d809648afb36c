// The AVI reader on arbitrary bytes: open, read every stream's information and format,
// read sound samples, and decode the first frames (and a jump back) of the video stream
// as native and as 32-bit DIBs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "aviplay/avifile/avifile.h"

using namespace quba;

namespace {

void exercise_video(PAVISTREAM v, const BITMAPINFOHEADER* wanted) {
  LONG size = 0;
  BITMAPINFOHEADER bi{};
  if (AVIStreamReadFormat(v, 0, nullptr, &size) != AVIERR_OK || size < LONG(sizeof bi)) return;
  size = sizeof bi;
  AVIStreamReadFormat(v, 0, &bi, &size);
  // Keep each run fast: big pictures are valid but slow, and add nothing the reader
  // does not already do on small ones.
  long long h = bi.biHeight < 0 ? -(long long)bi.biHeight : bi.biHeight;
  if ((long long)bi.biWidth * h > 512 * 512) return;
  PGETFRAME g = AVIStreamGetFrameOpen(v, wanted);
  if (!g) return;
  LONG start = AVIStreamStart(v), length = AVIStreamLength(v);
  LONG last = length < 16 ? length : 16;
  for (LONG k = -1; k <= last; ++k) {
    auto* dib = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(g, start + k));
    if (dib) {
      // Touch the whole DIB so an undersized buffer shows.
      const auto* bytes = reinterpret_cast<const volatile std::uint8_t*>(dib);
      std::size_t n = dib->biSize + 4 * dib->biClrUsed + dib->biSizeImage;
      std::uint8_t sum = 0;
      for (std::size_t i = 0; i < n; i += 61) sum ^= bytes[i];
      (void)sum;
      (void)bytes[n - 1];
    }
  }
  AVIStreamGetFrame(g, start + last / 2);
  AVIStreamGetFrame(g, start);
  AVIStreamGetFrameClose(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PAVIFILE f = nullptr;
  if (AVIFileOpenMemory(&f, data, size) != AVIERR_OK) return 0;
  for (LONG i = 0; i < 4; ++i) {
    PAVISTREAM s = nullptr;
    if (AVIFileGetStream(f, &s, 0, i) != AVIERR_OK) break;
    AVISTREAMINFOA info{};
    AVIStreamInfo(s, &info, sizeof info);
    LONG fsize = 0;
    if (AVIStreamReadFormat(s, 0, nullptr, &fsize) == AVIERR_OK && fsize > 0 && fsize <= (1 << 20)) {
      auto* buf = new std::uint8_t[std::size_t(fsize)];
      AVIStreamReadFormat(s, 0, buf, &fsize);
      delete[] buf;
    }
    std::uint8_t samples[4096];
    LONG bytes = 0, got = 0;
    LONG start = AVIStreamStart(s);
    AVIStreamRead(s, start, 1 << 20, samples, sizeof samples, &bytes, &got);
    AVIStreamRead(s, start + AVIStreamLength(s) / 2, 7, samples, sizeof samples, &bytes, &got);
    AVIStreamRead(s, start, 3, nullptr, 0, &bytes, &got);
    AVIStreamTimeToSample(s, AVIStreamSampleToTime(s, AVIStreamLength(s)));
    if (info.fccType == streamtypeVIDEO) {
      exercise_video(s, nullptr);
      BITMAPINFOHEADER want{};
      want.biSize = sizeof want;
      want.biBitCount = 32;  // width and height 0: the stream's own
      exercise_video(s, &want);
    }
    AVIStreamRelease(s);
  }
  AVIFileRelease(f);
  return 0;
}
