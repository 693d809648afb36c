// Multimedia records with the exact byte layouts of the Windows structures of the same
// names, shared by the AVI file library (frames, sound formats), the graphics layer (packed
// DIBs handed to StretchDIBits) and the audio layer (wave formats). Plain structs only:
// they are read from and written to files and memory blocks byte for byte, so their sizes
// are checked below.
#pragma once

#include <cstdint>

#include "system/base/wintypes.h"

namespace quba {

// Compression values of BITMAPINFOHEADER::biCompression.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

// Format tag of plain PCM sound in WAVEFORMATEX::wFormatTag.
constexpr WORD WAVE_FORMAT_PCM = 1;

// One colour-table entry of a DIB: blue, green, red, reserved (in that byte order).
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The header of a device-independent bitmap. biHeight > 0: rows bottom-up; < 0: top-down.
// Rows are padded to a multiple of 4 bytes. biClrUsed 0 means 2^biBitCount colours for
// 8 bits or fewer. A packed DIB is this header, then the colour table, then the pixels.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

// A header with its colour table following in memory.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

#pragma pack(push, 1)
// A sound format as stored in files: 18 bytes, no padding. cbSize counts the extra bytes
// that follow for formats other than PCM.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)

static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPINFO) == 44);
static_assert(sizeof(WAVEFORMATEX) == 18);

}  // namespace quba
