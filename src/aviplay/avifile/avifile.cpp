// The handle-based calls of avifile.h over Container (the parsed file) and FrameSource
// (decoded frames).
#include "aviplay/avifile/avifile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "aviplay/avifile/avi_container.h"
#include "aviplay/avifile/frame_source.h"
#include "aviplay/avifile/sound_track.h"

namespace quba {

// A caller-counted handle: refs starts at 1 for the caller that opened it, and the release that
// brings it to 0 deletes the handle. The container has its own shared_ptr count, so the parsed
// file outlives this handle while stream handles still hold it.
struct AviFileHandle {
  std::atomic<ULONG> refs{1};
  std::shared_ptr<const avi::Container> container;
};

// Names a stream by its position in the container's vector. The container pointer is to const, so
// that vector does not change through it and the index stays valid as long as the handle lives.
struct AviStreamHandle {
  std::atomic<ULONG> refs{1};
  std::shared_ptr<const avi::Container> container;
  std::size_t index = 0;
  const avi::Stream& stream() const { return container->streams()[index]; }
};

// Has no reference count: AVIStreamGetFrameClose destroys it and the frame source together.
struct AviGetFrameHandle {
  std::unique_ptr<avi::FrameSource> source;
};

namespace {

std::atomic<int> g_init_count{0};

constexpr std::int64_t kLongMax = std::numeric_limits<LONG>::max();

// Compares in 64 bits before narrowing, so 3000000000 becomes 2147483647 instead of wrapping to a
// negative LONG.
LONG clamp_long(std::int64_t v) {
  return LONG(std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(), kLongMax));
}

HRESULT open_source(PAVIFILE* ppfile, std::unique_ptr<avi::ByteSource> source) {
  // The preset code is what the caller gets if the parse fails without setting an error of its
  // own.
  HRESULT err = AVIERR_FILEOPEN;
  auto container = avi::Container::open(std::move(source), &err);
  if (!container) return err;
  auto* f = new AviFileHandle;
  f->container = std::move(container);
  *ppfile = f;
  return AVIERR_OK;
}

// Copies bytes [byte, byte + n) of a stream's data, as the concatenation of its chunks,
// into dst. False when the file cannot be read.
bool copy_stream_bytes(const avi::Container& c, const avi::Stream& s, std::uint64_t byte,
                       std::uint64_t n, std::uint8_t* dst) {
  // A decoded track is addressed in PCM frames, not in file chunks, so the range must start and
  // end on a frame boundary; any other range fails.
  if (s.sound) {
    const std::uint64_t fb = s.sound->frame_bytes();
    if (byte % fb || n % fb) return false;
    return s.sound->read(byte / fb, n / fb, dst);
  }
  // Finds the last chunk starting at or before byte, which passes over empty chunks sharing that
  // start. With sizes 100, 0, 50 the starts are 0, 100, 100, 150; byte 120 gives entry 2 and an
  // offset of 20 within it.
  auto it = std::upper_bound(s.byte_starts.begin(), s.byte_starts.end(), byte);
  std::size_t e = std::size_t(it - s.byte_starts.begin()) - 1;
  while (n > 0 && e < s.entries.size()) {
    // Nonzero only in the first chunk: after a full take, byte equals the start of the next entry.
    std::uint64_t within = byte - s.byte_starts[e];
    std::uint64_t take = std::min<std::uint64_t>(n, s.entries[e].size - within);
    if (take && !c.source().read(s.entries[e].offset + within, dst, std::size_t(take)))
      return false;
    dst += take;
    byte += take;
    n -= take;
    ++e;
  }
  // Running out of entries before n bytes were copied counts as a failure, although dst already
  // holds the part that was found.
  return n == 0;
}

}  // namespace

void AVIFileInit() { ++g_init_count; }
void AVIFileExit() {
  int n = g_init_count.load();
  // A plain decrement could take the count below zero when exits outnumber inits. A failed
  // exchange reloads n, so the zero test is repeated on the current value.
  while (n > 0 && !g_init_count.compare_exchange_weak(n, n - 1)) {
  }
}

HRESULT AVIFileOpen(PAVIFILE* ppfile, const char* szFile, UINT uMode, void* lpHandler) {
  if (!ppfile) return AVIERR_BADPARAM;
  *ppfile = nullptr;
  constexpr UINT kWriteModes = 0x0001 | 0x0002 | 0x1000;  // OF_WRITE, OF_READWRITE, OF_CREATE
  // Tests only these three bits; other bits in uMode do not cause a refusal.
  if (uMode & kWriteModes) return AVIERR_READONLY;
  if (lpHandler) return AVIERR_UNSUPPORTED;
  auto source = avi::open_file_source(szFile);
  if (!source) return AVIERR_FILEOPEN;
  return open_source(ppfile, std::move(source));
}

HRESULT AVIFileOpenMemory(PAVIFILE* ppfile, const void* data, std::size_t size) {
  if (!ppfile) return AVIERR_BADPARAM;
  *ppfile = nullptr;
  if (!data && size) return AVIERR_BADPARAM;
  return open_source(ppfile, avi::make_memory_source(data, size));
}

ULONG AVIFileAddRef(PAVIFILE pfile) { return pfile ? ++pfile->refs : 0; }

ULONG AVIFileRelease(PAVIFILE pfile) {
  if (!pfile) return 0;
  // Uses the value returned by the atomic decrement itself, so just one of several concurrent
  // releases sees 0 and deletes.
  ULONG left = --pfile->refs;
  if (left == 0) delete pfile;
  return left;
}

HRESULT AVIFileGetStream(PAVIFILE pfile, PAVISTREAM* ppavi, DWORD fccType, LONG lParam) {
  if (!ppavi) return AVIERR_BADPARAM;
  *ppavi = nullptr;
  if (!pfile) return AVIERR_BADHANDLE;
  if (lParam < 0) return AVIERR_NODATA;
  const auto& streams = pfile->container->streams();
  LONG seen = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const avi::Stream& s = streams[i];
    // Streams without a header are not counted, so lParam can differ from the stream number in the
    // file's chunk ids.
    if (!s.has_header || (fccType != 0 && s.info.fccType != fccType)) continue;
    // Counts matching streams only: with video at 0 and sound at 1, asking for sound with lParam 0
    // gives index 1.
    if (seen++ != lParam) continue;
    auto* h = new AviStreamHandle;
    h->container = pfile->container;
    h->index = i;
    *ppavi = h;
    return AVIERR_OK;
  }
  return AVIERR_NODATA;
}

ULONG AVIStreamAddRef(PAVISTREAM pavi) { return pavi ? ++pavi->refs : 0; }

ULONG AVIStreamRelease(PAVISTREAM pavi) {
  if (!pavi) return 0;
  ULONG left = --pavi->refs;
  if (left == 0) delete pavi;
  return left;
}

HRESULT AVIStreamInfo(PAVISTREAM pavi, AVISTREAMINFOA* psi, LONG lSize) {
  if (!pavi) return AVIERR_BADHANDLE;
  if (!psi || lSize < 0) return AVIERR_BADPARAM;
  // A short lSize yields the leading fields only, and the rest of *psi is left untouched.
  std::memcpy(psi, &pavi->stream().info,
              std::min<std::size_t>(std::size_t(lSize), sizeof(AVISTREAMINFOA)));
  return AVIERR_OK;
}

HRESULT AVIStreamInfoA(PAVISTREAM pavi, AVISTREAMINFOA* psi, LONG lSize) {
  return AVIStreamInfo(pavi, psi, lSize);
}

HRESULT AVIStreamReadFormat(PAVISTREAM pavi, LONG lPos, void* lpFormat, LONG* lpcbFormat) {
  if (!pavi) return AVIERR_BADHANDLE;
  if (!lpcbFormat) return AVIERR_BADPARAM;
  const auto& format = pavi->stream().format;
  if (format.empty()) {
    *lpcbFormat = 0;
    return AVIERR_NODATA;
  }
  if (!lpFormat) {
    *lpcbFormat = LONG(format.size());
    return AVIERR_OK;
  }
  std::size_t n = std::min<std::size_t>(format.size(), std::size_t(std::max<LONG>(*lpcbFormat, 0)));
  std::memcpy(lpFormat, format.data(), n);
  *lpcbFormat = LONG(n);
  // A short buffer still receives the leading bytes: a 1064-byte format read into 40 bytes copies
  // 40, sets *lpcbFormat to 40 and returns AVIERR_BUFFERTOOSMALL.
  return n < format.size() ? AVIERR_BUFFERTOOSMALL : AVIERR_OK;
}

// A negative lSamples asks for everything up to the end in a stream of fixed-size samples, but for
// a single chunk otherwise. Both counts are zeroed first, so they read 0 on every failure.
HRESULT AVIStreamRead(PAVISTREAM pavi, LONG lStart, LONG lSamples, void* lpBuffer,
                      LONG cbBuffer, LONG* plBytes, LONG* plSamples) {
  if (plBytes) *plBytes = 0;
  if (plSamples) *plSamples = 0;
  if (!pavi) return AVIERR_BADHANDLE;
  const avi::Stream& s = pavi->stream();
  const avi::Container& c = *pavi->container;
  const std::int64_t length = s.info.dwLength;
  // Worked out in 64 bits because dwStart is unsigned and may exceed the LONG range.
  const std::int64_t rel = std::int64_t(lStart) - std::int64_t(s.info.dwStart);
  if (rel < 0 || rel >= length) return AVIERR_NODATA;
  const std::uint64_t cb = std::uint64_t(std::max<LONG>(cbBuffer, 0));
  auto* out = static_cast<std::uint8_t*>(lpBuffer);

  // Video is read by chunk even when its header gives a sample size.
  if (!s.is_video() && s.info.dwSampleSize > 0) {
    // A byte stream cut into samples of dwSampleSize bytes, whatever the chunks hold.
    const std::uint64_t ss = s.info.dwSampleSize;
    std::int64_t n = lSamples < 0 ? length - rel : std::min<std::int64_t>(lSamples, length - rel);
    if (!out) {
      if (plBytes) *plBytes = clamp_long(std::int64_t(std::uint64_t(n) * ss));
      if (plSamples) *plSamples = clamp_long(n);
      return AVIERR_OK;
    }
    // Only whole samples are delivered: 10 bytes of room with 4-byte samples gives 2 samples, 8
    // bytes.
    std::int64_t fit = std::int64_t(cb / ss);
    if (fit == 0 && n > 0) return AVIERR_BUFFERTOOSMALL;
    n = std::min(n, fit);
    if (!copy_stream_bytes(c, s, std::uint64_t(rel) * ss, std::uint64_t(n) * ss, out))
      return AVIERR_FILEREAD;
    if (plBytes) *plBytes = LONG(std::uint64_t(n) * ss);
    if (plSamples) *plSamples = LONG(n);
    return AVIERR_OK;
  }

  // Every chunk is one sample.
  std::int64_t n = lSamples < 0 ? 1 : std::min<std::int64_t>(lSamples, length - rel);
  std::uint64_t bytes = 0;
  std::int64_t done = 0;
  for (; done < n; ++done) {
    const avi::IndexEntry& e = s.entries[std::size_t(rel + done)];
    if (out) {
      // Chunks are never split. With chunks of 300 and 200 bytes and room for 400, the read ends
      // after one sample of 300 bytes.
      if (bytes + e.size > cb) break;
      if (e.size && !c.source().read(e.offset, out + bytes, e.size)) return AVIERR_FILEREAD;
    }
    bytes += e.size;
    if (bytes > std::uint64_t(kLongMax)) break;
  }
  // An empty chunk does not end up here: it counts as one sample of 0 bytes and the call succeeds.
  if (out && done == 0 && n > 0) return AVIERR_BUFFERTOOSMALL;
  if (plBytes) *plBytes = clamp_long(std::int64_t(bytes));
  if (plSamples) *plSamples = clamp_long(done);
  return AVIERR_OK;
}

LONG AVIStreamStart(PAVISTREAM pavi) { return pavi ? LONG(pavi->stream().info.dwStart) : 0; }
LONG AVIStreamLength(PAVISTREAM pavi) { return pavi ? LONG(pavi->stream().info.dwLength) : 0; }

LONG AVIStreamSampleToTime(PAVISTREAM pavi, LONG lSample) {
  if (!pavi || lSample < 0) return -1;
  const AVISTREAMINFOA& i = pavi->stream().info;
  if (i.dwScale == 0 || i.dwRate == 0) return -1;
  // The product can reach about 73 bits, hence the 128-bit arithmetic. Sample 10 at scale 1, rate
  // 15 gives 10000 / 15 = 666 ms.
  unsigned __int128 t = (unsigned __int128)std::uint64_t(lSample) * i.dwScale * 1000u / i.dwRate;
  return t > (unsigned __int128)kLongMax ? LONG(kLongMax) : LONG(t);
}

LONG AVIStreamTimeToSample(PAVISTREAM pavi, LONG lTime) {
  if (!pavi || lTime < 0) return -1;
  const AVISTREAMINFOA& i = pavi->stream().info;
  if (i.dwScale == 0 || i.dwRate == 0) return -1;
  // Rounds down like the opposite conversion, so a round trip may land one position earlier: at
  // scale 1, rate 15, 666 ms gives 9990 / 1000 = 9, though sample 10 produced that time.
  unsigned __int128 s = (unsigned __int128)std::uint64_t(lTime) * i.dwRate /
                        ((unsigned __int128)i.dwScale * 1000u);
  std::int64_t first = i.dwStart, last = std::int64_t(i.dwStart) + i.dwLength;
  std::int64_t v = s > (unsigned __int128)kLongMax ? kLongMax : std::int64_t(s);
  // The upper bound is one past the last position, so a time beyond the end gives a position that
  // AVIStreamRead answers with AVIERR_NODATA.
  return LONG(std::clamp(v, first, last));
}

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM pavi, const BITMAPINFOHEADER* lpbiWanted) {
  if (!pavi) return nullptr;
  // The source is given the shared container and the index, not the stream handle, whose reference
  // count stays as it was.
  auto source = avi::FrameSource::create(pavi->container, pavi->index, lpbiWanted);
  if (!source) return nullptr;
  auto* g = new AviGetFrameHandle;
  g->source = std::move(source);
  return g;
}

void* AVIStreamGetFrame(PGETFRAME pg, LONG lPos) {
  return pg ? pg->source->get(lPos) : nullptr;
}

BOOL AVIStreamGetFrameLossy(PGETFRAME pg) { return pg && pg->source->lossy() ? 1 : 0; }

HRESULT AVIStreamGetFrameClose(PGETFRAME pg) {
  if (!pg) return AVIERR_BADHANDLE;
  delete pg;
  return AVIERR_OK;
}

}  // namespace quba
