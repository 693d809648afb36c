// The Windows graphics calls the program draws with, on our own 32-bit pixel surfaces.
//
// Everything the program paints goes through device contexts (HDC) and graphics objects
// (bitmaps, brushes, pens, rectangular regions), exactly as on Windows, so the units read
// like the Windows code they were designed as. The model:
//
//  * A memory DC (CreateCompatibleDC) starts holding a 1 x 1 monochrome stock bitmap.
//    CreateCompatibleBitmap of a memory DC therefore gives a monochrome bitmap until a
//    colour bitmap is selected into it; of a window DC, a surface DC or the screen (0) it
//    gives a colour bitmap. Colour bitmaps are 32-bit surfaces (0x00RRGGBB); monochrome
//    bitmaps are surfaces whose pixels are exactly 0x000000 (0) or 0xFFFFFF (1).
//  * BitBlt/StretchBlt/MaskBlt evaluate any ternary raster operation bit by bit over
//    pattern (the selected brush), source and destination. A colour source copied into a
//    monochrome destination becomes 1 (white) where it equals the source DC's background
//    colour and 0 (black) elsewhere; a monochrome source copied into a colour destination
//    becomes the destination DC's text colour for 0 and its background colour for 1.
//  * A window DC (GetDC) draws into the Surface that the framework registered for the
//    window with register_window_surface. Every drawing call on a window DC presents the
//    rectangle it touched through the window's present callback before it returns, so
//    what is drawn shows at once (ReleaseDC has nothing left to flush).
//  * Logical coordinates map to device coordinates through the window origin and the
//    viewport origin (device = logical - window origin + viewport origin); every DC has
//    one rectangular clip in device coordinates, narrowed by IntersectClipRect and reset
//    by SelectClipRgn(dc, 0). SaveDC/RestoreDC keep and restore all of that state.
//  * Handles are ids in one table; a stale or foreign handle is refused (FALSE, 0 or
//    CLR_INVALID), never dereferenced. Every call is safe from any thread; as on Windows,
//    one DC is meant to be used by one thread at a time.
//
// Failure results follow Windows: FALSE / 0 / nullptr / CLR_INVALID / GDI_ERROR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "system/base/wintypes.h"
#include "system/gfx/surface.h"
#include "system/mm/mmtypes.h"

namespace quba {

// ---- Handles --------------------------------------------------------------------------
struct HDC__;
struct HGDIOBJ__;
struct HDRAWDIB__;
using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*;   // any graphics object; the kinds below are the same type,
using HBITMAP = HGDIOBJ;      // so SelectObject's result assigns to them without casts
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HRGN = HGDIOBJ;
using HDRAWDIB = HDRAWDIB__*;

// ---- Colours --------------------------------------------------------------------------
using COLORREF = DWORD;  // 0x00BBGGRR
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr int GDI_ERROR = -1;  // StretchDIBits' failure (0xFFFFFFFF)

// Conversions between COLORREF and the surfaces' pixels (the top byte of a COLORREF is
// ignored).
constexpr gfx::Pixel colorref_to_pixel(COLORREF c) {
  return gfx::make_pixel(GetRValue(c), GetGValue(c), GetBValue(c));
}
constexpr COLORREF pixel_to_colorref(gfx::Pixel p) {
  return RGB(gfx::pixel_r(p), gfx::pixel_g(p), gfx::pixel_b(p));
}

// ---- Geometry -------------------------------------------------------------------------
struct POINT {
  LONG x = 0, y = 0;
};
struct SIZE {
  LONG cx = 0, cy = 0;
};
struct RECT {  // right and bottom are exclusive
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

// ---- Raster operations ----------------------------------------------------------------
constexpr DWORD SRCCOPY = 0x00CC0020;      // S
constexpr DWORD SRCPAINT = 0x00EE0086;     // S | D
constexpr DWORD SRCAND = 0x008800C6;       // S & D
constexpr DWORD SRCINVERT = 0x00660046;    // S ^ D
constexpr DWORD SRCERASE = 0x00440328;     // S & ~D
constexpr DWORD NOTSRCCOPY = 0x00330008;   // ~S
constexpr DWORD NOTSRCERASE = 0x001100A6;  // ~(S | D)
constexpr DWORD MERGECOPY = 0x00C000CA;    // P & S
constexpr DWORD MERGEPAINT = 0x00BB0226;   // ~S | D
constexpr DWORD PATCOPY = 0x00F00021;      // P
constexpr DWORD PATPAINT = 0x00FB0A09;     // P | ~S | D
constexpr DWORD PATINVERT = 0x005A0049;    // P ^ D
constexpr DWORD DSTINVERT = 0x00550009;    // ~D
constexpr DWORD BLACKNESS = 0x00000042;    // 0
constexpr DWORD WHITENESS = 0x00FF0062;    // 1
constexpr DWORD DSTCOPY = 0x00AA0029;      // D (leave the destination)
// MaskBlt's quaternary code: fore applies where the mask is 1, back where it is 0.
constexpr DWORD MAKEROP4(DWORD fore, DWORD back) {
  return ((back << 8) & 0xFF000000u) | fore;
}

// ---- Modes and constants --------------------------------------------------------------
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = 1, STRETCH_ORSCANS = 2, STRETCH_DELETESCANS = 3,
              STRETCH_HALFTONE = 4;
constexpr int TRANSPARENT = 1, OPAQUE = 2;  // background modes (dotted pen gaps)

constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3,
              BLACK_BRUSH = 4, NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6,
              BLACK_PEN = 7, NULL_PEN = 8;

constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
              PS_NULL = 5;

constexpr UINT OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_BITMAP = 7, OBJ_REGION = 8,
               OBJ_MEMDC = 10;

constexpr int HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14;

// Region / clip results.
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;

// ---- Device-independent bitmaps -------------------------------------------------------
// BITMAPINFOHEADER, RGBQUAD, BITMAPINFO and the BI_* compressions are the shared
// multimedia records of system/mm/mmtypes.h (the AVI library hands its frames over in them).
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;

// GetObject's record of a bitmap.
struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 0;  // 1 monochrome, 32 colour
  void* bmBits = nullptr;
};

// ---- Device contexts and objects ------------------------------------------------------
HDC CreateCompatibleDC(HDC hdc);  // hdc 0: compatible with the screen
BOOL DeleteDC(HDC hdc);

// Colour when hdc is 0, a window DC, a surface DC, or a memory DC holding a colour bitmap;
// monochrome when hdc is a memory DC holding a monochrome bitmap (a fresh memory DC holds
// its 1 x 1 monochrome stock bitmap). A width or height of 0 gives a 1 x 1 monochrome
// bitmap; sizes beyond 32767 or 2^26 pixels fail.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// bitsPerPixel 1 (monochrome; rows of `bits` padded to 16 bits, most significant bit
// leftmost), 24 or 32 (colour; B, G, R[, X] bytes, rows padded to 16 bits). bits may be
// nullptr (all black). planes must be 1.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                     const void* bits);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);  // PS_SOLID, PS_DOT, ... PS_NULL
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HGDIOBJ GetStockObject(int index);  // stock objects ignore DeleteObject

// Selects a bitmap, brush or pen and returns the one it replaces (0 on failure: e.g. a
// bitmap already selected into another DC, or a bitmap into a window DC). Selecting a
// region sets the clip to a copy of it and returns SIMPLEREGION/NULLREGION cast to HGDIOBJ.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
// TRUE (and nothing happens) for stock objects, as on Windows; FALSE for a bitmap, brush
// or pen still selected into a DC (it stays alive) and for unknown handles.
BOOL DeleteObject(HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);  // OBJ_BITMAP, OBJ_BRUSH, OBJ_PEN
int GetObject(HGDIOBJ obj, int size, void* out);  // BITMAP records only
DWORD GetObjectType(HGDIOBJ obj);
int GetDeviceCaps(HDC hdc, int index);

COLORREF SetBkColor(HDC hdc, COLORREF color);      // returns the previous one
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);  // returns the previous one; 0 on failure
int GetStretchBltMode(HDC hdc);

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* out);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC hdc, POINT* out);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);  // logical
int SelectClipRgn(HDC hdc, HRGN rgn);  // rgn 0: no clip beyond the DC's surface
int GetClipBox(HDC hdc, RECT* out);    // logical coordinates
int SaveDC(HDC hdc);                   // returns the level (>= 1), 0 on failure
BOOL RestoreDC(HDC hdc, int level);    // level < 0: relative (-1 the last saved)
BOOL GdiFlush();

// ---- Drawing --------------------------------------------------------------------------
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
            DWORD rop);
// Scales with the destination's stretch mode: HALFTONE averages the covered source area
// (a box filter), the other modes take the nearest source pixel. Negative extents mirror.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
                int swidth, int sheight, DWORD rop);
// Unscaled; mask is a monochrome bitmap (0 means plain BitBlt with the fore ROP).
BOOL MaskBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
             HBITMAP mask, int mx, int my, DWORD rop4);
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);

// Draws a packed or separate DIB scaled from the source rectangle to the destination
// rectangle with the DC's stretch mode. As on Windows the source rectangle of a bottom-up
// DIB is measured from its bottom row. The pixel data is trusted to be as large as the
// header says (the sized overload below checks instead). Returns the number of scan lines
// drawn, 0 / GDI_ERROR on failure (unsupported format, DIB_PAL_COLORS, RLE).
int StretchDIBits(HDC hdc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);
// The same for data from outside: never reads beyond info_size bytes of the header and
// colour table or bits_size bytes of pixels, and refuses what they cannot hold.
int StretchDIBits(HDC hdc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, std::size_t bits_size,
                  const BITMAPINFO* info, std::size_t info_size, UINT usage, DWORD rop);

// The colour of pixel (x, y) of a DIB counted from its top row, whatever the DIB's row
// order; CLR_INVALID outside it and for a DIB that StretchDIBits does not draw.
COLORREF GetDIBPixel(const BITMAPINFO* info, const void* bits, int x, int y);
// A colour-keyed picture in one pass: the rectangle (x, y, width, height) of dst receives
// the same logical rectangle of `background` with the DIB drawn unscaled over it at
// (dibX, dibY), leaving out its pixels of the colour `key`. The same pixels as copying the
// background, making a mask of the key colour and a masked blit of the DIB, without the
// bitmaps in between. FALSE (nothing drawn) where those steps are needed instead: a
// background that does not cover the rectangle or shares dst's pixels, a monochrome DC,
// a DIB with bit fields or one StretchDIBits does not draw. With nearKey the colours near
// the key count as the key too (IsNearKeyColour): for the frames of a lossy codec, whose
// backdrop comes out as many colours round the one that was coded.
BOOL DrawDIBKeyed(HDC dst, int x, int y, int width, int height, HDC background, int dibX,
                  int dibY, const BITMAPINFO* info, const void* bits, COLORREF key,
                  BOOL nearKey = 0);
// True when `colour` lies within a lossy codec's error of `key`: within 48 levels of luma
// and 88 of chroma (BT.601), on an ellipse.
BOOL IsNearKeyColour(COLORREF colour, COLORREF key);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID outside the clip or surface
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);  // returns the colour set
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Outline with the selected pen (dotted pens fill their gaps with the background colour
// in OPAQUE mode), inside with the selected brush; right and bottom exclusive.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL LineTo(HDC hdc, int x, int y);  // the end point is not drawn

// The graphics library's masked transparent blit: where the mask (the bitmap selected into
// maskDC) is white the destination stays, where it is black the source is copied; in
// raster terms D := (D AND Mask) OR (S AND NOT Mask). Equal sizes take one MaskBlt;
// otherwise the four-step scratch-bitmap sequence (SRCCOPY, SRCERASE, SRCAND, SRCINVERT)
// with the destination's text colour black and background white during it.
BOOL TransparentStretchBlt(HDC dst, int dx, int dy, int dw, int dh, HDC src, int sx, int sy,
                           int sw, int sh, HDC maskDC, int mx, int my);

// ---- Windows --------------------------------------------------------------------------
// What the framework tells us about a window it shows: where its client area's pixels live
// and how to put a changed rectangle on the screen. The framework owns the record and
// keeps it alive and current (surface, origin, size) while it is registered.
struct WindowSurface {
  gfx::Surface* surface = nullptr;
  int origin_x = 0, origin_y = 0;  // position of client (0, 0) in surface
  int width = -1, height = -1;     // client size; -1: up to the surface's edge
  std::function<void(const RECT& client_rect)> present;  // may be empty
};
void register_window_surface(HWND window, WindowSurface* ws);
void unregister_window_surface(HWND window);  // DCs still held on it draw nowhere

// Asked by GetDC about a window nobody has registered (a window of another program):
// it may register a surface for it now. Set by the framework; empty by default.
void set_window_surface_source(std::function<void(HWND window)> source);

HDC GetDC(HWND window);  // 0 for an unknown window; GetDC(0) is the screen (draws nowhere)
int ReleaseDC(HWND window, HDC hdc);  // 1 when released

// ---- For the framework ----------------------------------------------------------------
// A DC over a Surface the caller owns (e.g. a form's backing store, a PaintTo target);
// present, if given, is called like a window's. Free it with DeleteDC.
HDC create_surface_dc(gfx::Surface* surface,
                      std::function<void(const RECT& rect)> present = {});
// The surface a DC draws on: the selected bitmap's of a memory DC, the window's of a window
// DC, the wrapped one of a surface DC; nullptr when there is none.
gfx::Surface* dc_surface(HDC hdc);
// Where logical (0, 0) of the DC lies on that surface, and the DC's clip there.
POINT dc_surface_offset(HDC hdc);
RECT dc_surface_clip(HDC hdc);
// Tells a window DC or presenting surface DC that `logical` was drawn on from outside
// (text drawn straight on dc_surface): presents that rectangle.
void dc_touched(HDC hdc, const RECT& logical);
// The pixels of a bitmap (monochrome: 0x000000 / 0xFFFFFF), nullptr for other handles.
gfx::Surface* bitmap_surface(HBITMAP bitmap);
bool bitmap_is_monochrome(HBITMAP bitmap);
// Live objects and DCs (excluding stock objects): for leak tests.
std::size_t gdi_live_objects();

// ---- DIB drawing library --------------------------------------------------------------
constexpr UINT DDF_HALFTONE = 0x1000;
HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB hdd);
// dxDst/dyDst -1: the source size; dxSrc/dySrc -1: the whole DIB. Always scales with our
// area-averaging (halftone) scaler and copies (SRCCOPY) whatever the DC's modes.
BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 const BITMAPINFOHEADER* lpbi, const void* bits, int xSrc, int ySrc,
                 int dxSrc, int dySrc, UINT flags);

}  // namespace quba
