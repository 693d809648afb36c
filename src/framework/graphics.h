// Colours, fonts, brushes, pens, canvases and bitmaps, over the graphics layer's device
// contexts (system/gfx/gdi.h).
//
// A TCanvas draws through its Handle (an HDC). A control's canvas outside painting takes
// a window DC of the control (GetDC), which shows each drawing call at once; during
// WM_PAINT (and PaintTo) the framework hands the canvas the paint DC instead. A TBitmap's
// canvas is a memory DC holding the bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/classes.h"
#include "framework/typinfo.h"
#include "system/gfx/gdi.h"
#include "system/kernel/kernel.h"

namespace quba {

// TColor: 0x00BBGGRR like COLORREF, or a system colour 0x800000nn (nn the platform's
// colour index), or clNone / clDefault.
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000,
                 clOlive = 0x008080, clNavy = 0x800000, clPurple = 0x800080,
                 clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0,
                 clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF, clNone = 0x1FFFFFFF, clDefault = 0x20000000;
constexpr TColor clSystemColor = TColor(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clActiveCaption = clSystemColor | 2, clInactiveCaption = clSystemColor | 3,
                 clMenu = clSystemColor | 4, clWindow = clSystemColor | 5,
                 clWindowFrame = clSystemColor | 6, clMenuText = clSystemColor | 7,
                 clWindowText = clSystemColor | 8, clCaptionText = clSystemColor | 9,
                 clActiveBorder = clSystemColor | 10, clInactiveBorder = clSystemColor | 11,
                 clAppWorkSpace = clSystemColor | 12, clHighlight = clSystemColor | 13,
                 clHighlightText = clSystemColor | 14, clBtnFace = clSystemColor | 15,
                 clBtnShadow = clSystemColor | 16, clGrayText = clSystemColor | 17,
                 clBtnText = clSystemColor | 18, clInactiveCaptionText = clSystemColor | 19,
                 clBtnHighlight = clSystemColor | 20, cl3DDkShadow = clSystemColor | 21,
                 cl3DLight = clSystemColor | 22, clInfoText = clSystemColor | 23,
                 clInfoBk = clSystemColor | 24;

// A system colour becomes its standard value (clWindow white, clBtnFace silver, ...).
COLORREF ColorToRGB(TColor color);
std::string ColorToString(TColor color);  // "clRed" or "$00112233"

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };

// Name, height in pixels (negative: character height without internal leading, as
// stored forms give it), colour and style. Text is drawn with FLTK's fonts: "Arial" and
// "System" map to the sans-serif face, "Courier"/"Courier New" to the fixed face.
class TFont : public TPersistent {
 public:
  std::string ClassName() const override { return "TFont"; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v);
  int Height() const { return FHeight; }
  void SetHeight(int v);
  int Size() const;          // points at 96 pixels an inch
  void SetSize(int points);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles v);
  int Charset() const { return FCharset; }
  void SetCharset(int v);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch v);
  void Assign(const TFont& other);
  TNotifyEvent OnChange;

 private:
  void Changed();
  std::string FName = "MS Sans Serif";
  int FHeight = -11;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  int FCharset = 1;  // DEFAULT_CHARSET
  TFontPitch FPitch = fpDefault;
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal,
                   bsCross, bsDiagCross };
class TBrush : public TPersistent {
 public:
  std::string ClassName() const override { return "TBrush"; }
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle v);
  TNotifyEvent OnChange;

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
class TPen : public TPersistent {
 public:
  std::string ClassName() const override { return "TPen"; }
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  int Width() const { return FWidth; }
  void SetWidth(int v);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle v);
  TNotifyEvent OnChange;

 private:
  TColor FColor = clBlack;
  int FWidth = 1;
  TPenStyle FStyle = psSolid;
};

class TGraphic;

class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;
  std::string ClassName() const override { return "TCanvas"; }

  // The DC drawn on; created on demand by CreateHandle (0 when there is nothing to draw
  // on). SetHandle lends a DC the canvas does not own (0 gives it back).
  HDC Handle();
  void SetHandle(HDC dc);
  bool HandleAllocated() const { return FHandle != nullptr; }

  TFont& Font() { return FFont; }
  TBrush& Brush() { return FBrush; }
  TPen& Pen() { return FPen; }
  TRect ClipRect();

  void FillRect(const TRect& rect);            // with Brush
  void Rectangle(int x1, int y1, int x2, int y2);  // Pen outline, Brush inside
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void TextOut(int x, int y, const std::string& text);  // Font, background Brush unless bsClear
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  // Draws the graphic at its own size with its top-left corner at (x, y).
  void Draw(int x, int y, TGraphic* graphic);
  // Draws the graphic scaled into rect (area-averaged).
  void StretchDraw(const TRect& rect, TGraphic* graphic);
  // Copies source's rectangle into this canvas's dest rectangle, scaling if sizes differ.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
  TColor Pixel(int x, int y);
  void SetPixel(int x, int y, TColor color);

 protected:
  // Descendants make the DC here (a window DC, a bitmap's memory DC) and free it in
  // FreeHandle.
  virtual void CreateHandle() {}
  virtual void FreeHandle();
  void SetOwnedHandle(HDC dc);  // a DC that FreeHandle deletes with DeleteDC
  HDC FHandle = nullptr;
  bool FOwnsHandle = false;

 private:
  void PrepareBrush(HDC dc);
  void PreparePen(HDC dc);
  TFont FFont;
  TBrush FBrush;
  TPen FPen;
  TPoint FPenPos;
};

class TGraphic : public TPersistent {
 public:
  std::string ClassName() const override { return "TGraphic"; }
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  virtual void LoadFromStream(TStream& stream) = 0;
  // Draws into rect of the canvas (scaled when the sizes differ).
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  std::string ClassName() const override { return "TBitmap"; }
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // Resizing keeps the top-left part of the old picture; new pixels are white.
  void SetWidth(int v);
  void SetHeight(int v);
  void SetSize(int w, int h);
  // A colour bitmap of the current size (0 while empty).
  HBITMAP Handle() const { return FBitmap; }
  TCanvas& Canvas();
  // The bitmap's pixels (nullptr while empty).
  gfx::Surface* Surface() const;
  // A Windows BMP file (BITMAPFILEHEADER + DIB of 1, 4, 8, 24 or 32 bits); EInvalidGraphic
  // when it is not one.
  void LoadFromStream(TStream& stream) override;
  // The BITMAP resource named ResName (matched without regard to case) of the module
  // (0 or GetModuleHandleA(nullptr): the executable); EResNotFound "Resource %s not found"
  // when it has none, EInvalidGraphic when it holds no bitmap we draw.
  void LoadFromResourceName(HMODULE Instance, const std::string& ResName);
  void Draw(TCanvas& canvas, const TRect& rect) override;
  void Assign(const TBitmap& other);

 private:
  class TBitmapCanvas;
  void Resize(int w, int h);
  // A DIB in memory (header, masks, colour table; its pixels `bitsAt` bytes in).
  void LoadDIB(const std::uint8_t* dib, std::size_t size, std::size_t bitsAt);
  int FWidth = 0, FHeight = 0;
  HBITMAP FBitmap = nullptr;
  std::unique_ptr<TCanvas> FCanvas;
};

class EInvalidGraphic : public Exception { public: using Exception::Exception; };
class EOutOfResources : public Exception { public: using Exception::Exception; };

}  // namespace quba
