// The AVI file library: reads AVI files (RIFF 'AVI ', with OpenDML extensions) and hands
// out their streams, stream information, sound samples and decoded video frames, with the
// calls and result codes of the classic Windows AVI file interface.
//
// How the player uses it:
//   AVIFileInit();
//   PAVIFILE f = nullptr;
//   if (AVIFileOpen(&f, path, OF_READ, nullptr) == AVIERR_OK) {
//     PAVISTREAM v = nullptr;
//     AVIFileGetStream(f, &v, streamtypeVIDEO, 0);      // v stays nullptr without video
//     PGETFRAME g = AVIStreamGetFrameOpen(v, nullptr);  // nullptr: no decoder for it
//     const void* dib = AVIStreamGetFrame(g, pos);     // packed DIB, or nullptr
//     ...
//     AVIStreamGetFrameClose(g); AVIStreamRelease(v); AVIFileRelease(f);
//   }
//   AVIFileExit();
//
// Handles are reference counted: a stream keeps its file's data alive and a frame source
// keeps its stream's, so releasing them in any order is safe. Every call accepts a null
// handle and fails (or returns 0 / nullptr) for it.
//
// Frames. AVIStreamGetFrame returns a packed DIB: a BITMAPINFOHEADER (biSize 40), then
// biClrUsed RGBQUAD entries, then the pixels, which therefore start at
// biSize + 4 * biClrUsed. Without a requested format the DIB is always uncompressed
// (BI_RGB), bottom-up (biHeight > 0), rows padded to 4 bytes, biSizeImage filled in, and one
// of two depths:
//   - 8 bits with biClrUsed = 256 (every index has an entry; unused ones are black) for
//     palette-based video: BI_RGB 1/4/8 bits, BI_RLE8, BI_RLE4; palette changes recorded in
//     the stream are applied;
//   - 24 bits (B, G, R) with biClrUsed = 0 for BI_RGB 16 (5-5-5), 24 and 32 bits.
// A requested format (BI_RGB, 24 or 32 bits, the stream's width and height; a negative
// height asks for top-down rows) converts every frame to it. The DIB belongs to the frame
// source and stays valid until the next AVIStreamGetFrame or AVIStreamGetFrameClose on it.
// A position outside the stream, or a frame that cannot be decoded, gives nullptr. A
// zero-length frame (a dropped frame) shows the picture of the frame before it.
//
// Positions and times. Positions are frames (video) or samples (sound) counted from 0;
// a stream's positions run from AVIStreamStart to AVIStreamStart + AVIStreamLength - 1.
// AVIStreamSampleToTime gives the start of a position in whole milliseconds (rounded down),
// AVIStreamTimeToSample the position playing at a time (rounded down, and kept within
// AVIStreamStart .. AVIStreamStart + AVIStreamLength); both give -1 for a null stream, a
// negative argument or a stream with a zero rate or scale.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/base/wintypes.h"
#include "system/mm/mmtypes.h"

namespace quba {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

// Opaque handles; nullptr when not held.
struct AviFileHandle;
struct AviStreamHandle;
struct AviGetFrameHandle;
using PAVIFILE = AviFileHandle*;
using PAVISTREAM = AviStreamHandle*;
using PGETFRAME = AviGetFrameHandle*;

// Four-character codes as 32-bit values, first character in the low byte.
constexpr DWORD mmioFOURCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) |
         (DWORD(BYTE(d)) << 24);
}
constexpr DWORD streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');  // 0x73646976
constexpr DWORD streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');  // 0x73647561

// Open modes. Only reading is supported; any other mode fails with AVIERR_READONLY.
constexpr UINT OF_READ = 0;

// Result codes. 0 is success; failures are negative.
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = HRESULT(0x80044065u);
constexpr HRESULT AVIERR_BADFORMAT = HRESULT(0x80044066u);
constexpr HRESULT AVIERR_MEMORY = HRESULT(0x80044067u);
constexpr HRESULT AVIERR_INTERNAL = HRESULT(0x80044068u);
constexpr HRESULT AVIERR_BADFLAGS = HRESULT(0x80044069u);
constexpr HRESULT AVIERR_BADPARAM = HRESULT(0x8004406Au);
constexpr HRESULT AVIERR_BADSIZE = HRESULT(0x8004406Bu);
constexpr HRESULT AVIERR_BADHANDLE = HRESULT(0x8004406Cu);
constexpr HRESULT AVIERR_FILEREAD = HRESULT(0x8004406Du);
constexpr HRESULT AVIERR_FILEOPEN = HRESULT(0x8004406Fu);
constexpr HRESULT AVIERR_NOCOMPRESSOR = HRESULT(0x80044071u);
constexpr HRESULT AVIERR_READONLY = HRESULT(0x80044072u);
constexpr HRESULT AVIERR_NODATA = HRESULT(0x80044073u);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = HRESULT(0x80044074u);

// Flags of AVISTREAMINFOA::dwFlags (from the stream header).
constexpr DWORD AVISTREAMINFO_DISABLED = 0x00000001;
constexpr DWORD AVISTREAMINFO_FORMATCHANGES = 0x00010000;

struct AVIRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// The 140-byte stream information record. dwLength counts what the file's index (or a
// scan of its data) really holds: frames for video, samples for sound. rcFrame comes from
// the stream header, or is (0, 0, width, height) of the video format when the header
// leaves it empty.
struct AVISTREAMINFOA {
  DWORD fccType;                // 0: streamtypeVIDEO, streamtypeAUDIO, ...
  DWORD fccHandler;             // 4
  DWORD dwFlags;                // 8
  DWORD dwCaps;                 // 12
  WORD wPriority;               // 16
  WORD wLanguage;               // 18
  DWORD dwScale;                // 20: a position lasts dwScale / dwRate seconds
  DWORD dwRate;                 // 24
  DWORD dwStart;                // 28: first position
  DWORD dwLength;               // 32: number of positions
  DWORD dwInitialFrames;        // 36
  DWORD dwSuggestedBufferSize;  // 40
  DWORD dwQuality;              // 44
  DWORD dwSampleSize;           // 48: bytes per sample, 0 for variable-size samples
  AVIRECT rcFrame;              // 52..67
  DWORD dwEditCount;            // 68
  DWORD dwFormatChangeCount;    // 72: palette changes in the stream
  char szName[64];              // 76: stream name, NUL-terminated
};
static_assert(sizeof(AVISTREAMINFOA) == 140);
using AVISTREAMINFO = AVISTREAMINFOA;

// Library lifetime. Counted; the calls are cheap and opening works without them too.
void AVIFileInit();
void AVIFileExit();

// Opens szFile for reading (uMode OF_READ; lpHandler must be nullptr). On success *ppfile
// is a new handle; on failure it is nullptr and the result says why (AVIERR_FILEOPEN: no
// such file or unreadable; AVIERR_BADFORMAT: not an AVI file the reader understands).
HRESULT AVIFileOpen(PAVIFILE* ppfile, const char* szFile, UINT uMode, void* lpHandler);
// Opens an AVI file held in memory (the bytes are copied). Same results as AVIFileOpen.
HRESULT AVIFileOpenMemory(PAVIFILE* ppfile, const void* data, std::size_t size);
ULONG AVIFileAddRef(PAVIFILE pfile);
// Drops one reference; returns the references left (0: the handle is gone).
ULONG AVIFileRelease(PAVIFILE pfile);

// The lParam-th stream (0 = first) of type fccType (0 = any type). On failure *ppavi is
// nullptr and the result is AVIERR_NODATA.
HRESULT AVIFileGetStream(PAVIFILE pfile, PAVISTREAM* ppavi, DWORD fccType, LONG lParam);
ULONG AVIStreamAddRef(PAVISTREAM pavi);
ULONG AVIStreamRelease(PAVISTREAM pavi);

// Fills up to lSize bytes of *psi (140 for the whole record).
HRESULT AVIStreamInfo(PAVISTREAM pavi, AVISTREAMINFOA* psi, LONG lSize);
HRESULT AVIStreamInfoA(PAVISTREAM pavi, AVISTREAMINFOA* psi, LONG lSize);

// The stream's format as stored in the file (BITMAPINFOHEADER with its colour table for
// video, WAVEFORMATEX or shorter PCM format for sound). With lpFormat nullptr, *lpcbFormat
// becomes the format's size. Otherwise up to *lpcbFormat bytes are copied and *lpcbFormat
// becomes the number copied. lPos is accepted and ignored (the format of position 0).
HRESULT AVIStreamReadFormat(PAVISTREAM pavi, LONG lPos, void* lpFormat, LONG* lpcbFormat);

// Reads whole samples lStart .. lStart + lSamples - 1 (as many as exist and fit in
// cbBuffer) into lpBuffer. With lpBuffer nullptr, *plBytes is the size that lSamples
// samples would need. plBytes and plSamples may be nullptr. For a stream with sample size
// 0 every chunk is one sample. Results: AVIERR_OK (possibly fewer samples than asked near
// the end), AVIERR_BUFFERTOOSMALL (not even one sample fits), AVIERR_NODATA (lStart outside
// the stream), AVIERR_FILEREAD.
HRESULT AVIStreamRead(PAVISTREAM pavi, LONG lStart, LONG lSamples, void* lpBuffer,
                      LONG cbBuffer, LONG* plBytes, LONG* plSamples);

LONG AVIStreamStart(PAVISTREAM pavi);   // first position; 0 for a null stream
LONG AVIStreamLength(PAVISTREAM pavi);  // number of positions; 0 for a null stream
LONG AVIStreamSampleToTime(PAVISTREAM pavi, LONG lSample);
LONG AVIStreamTimeToSample(PAVISTREAM pavi, LONG lTime);

// What one frame may take: its picture at 32 bits a pixel (as it is composed and shown),
// 64 MB, 16.7 million pixels (4096 x 4096). The decoded frame, its converted copy and a
// player's buffers each stay within it.
constexpr std::size_t kAviMaxFrameBytes = std::size_t(64) << 20;

// A frame source for a video stream: nullptr when the stream is not video, its frames need
// more than kAviMaxFrameBytes, its format has no decoder here, or lpbiWanted asks for a
// format that cannot be given.
PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM pavi, const BITMAPINFOHEADER* lpbiWanted);
// The decoded frame at lPos as a packed DIB (see above), or nullptr.
void* AVIStreamGetFrame(PGETFRAME pg, LONG lPos);
// True when the frames come from a lossy codec: their colours are near the ones that were
// coded, not equal to them (a plain backdrop comes out as many colours round its own).
// FALSE for uncompressed, RLE and lossless codecs, and for a null handle.
BOOL AVIStreamGetFrameLossy(PGETFRAME pg);
HRESULT AVIStreamGetFrameClose(PGETFRAME pg);

}  // namespace quba
