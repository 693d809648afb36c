// TDCAVIPlay's painting: where the frame goes (CalcLayout), the opaque and the transparent
// frame (DrawFrame, DrawTransparent), the background buffer that a transparent frame is
// composed over (CaptureBackground, FreeBackground), the design-time outline, and the
// window messages that lead to painting.
//
// A transparent paint, step by step: the background buffer (a copy of what the parent
// painted beneath the control) is copied into a scratch bitmap of the control's size; the
// frame is scaled into a second bitmap at its drawn size; its bottom-left pixel gives the
// key colour; a monochrome mask (white where the frame has the key colour) lets only the
// figure through onto the scratch bitmap, which then goes to the window in one copy.
// Everything but the background buffer lives within one paint. An unscaled frame, the
// saver's case, takes all of that in one pass over the background buffer straight into the
// window (DrawKeyedFrame), with the same pixels as the result.
//
// The frames of a lossy codec (MPEG-4, H.264, Motion JPEG...) do not hold the backdrop's one
// colour but many colours round it: for them every colour near the key counts as the key
// (IsNearKeyColour says how near). The one-pass draw measures it pixel by pixel; the steps
// of a scaled frame get a copy of the frame whose near-key colours are made the key itself.
#include "aviplay/aviplay.h"
#include "aviplay/avifile/avifile.h"
#include "framework/winuser.h"

namespace quba {

// ---- Geometry -------------------------------------------------------------------------

void TDCAVIPlay::CalcLayout() {
  FOffsetX = 0;
  FOffsetY = 0;
  FBorder = ComponentState().Contains(csDesigning) ? 1 : 0;
  if (FOpened) {
    FSourceWidth = FFrameWidth;
    FSourceHeight = FFrameHeight;
  } else {
    FSourceWidth = Width();
    FSourceHeight = Height();
  }
  if (!FStretch && FCenter) {
    // Integer division truncates toward zero: a frame larger than the control overhangs
    // it evenly on both sides (-71 / 2 = -35).
    FOffsetX = (Width() - FSourceWidth) / 2;
    FOffsetY = (Height() - FSourceHeight) / 2;
  }
  if (!FTransparent) {
    FInsetX = FOffsetX <= 0 ? FBorder : 0;
    FInsetY = FOffsetY <= 0 ? FBorder : 0;
  }
}

// ---- Drawing a frame --------------------------------------------------------------------

bool TDCAVIPlay::PaintSuppressed() {
  if (FBusy) return true;
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csReading)) return true;
  TWinControl* parent = Parent();
  if (!parent) return true;
  if (parent->ComponentState().Contains(csLoading) || parent->ComponentState().Contains(csReading))
    return true;
  if (!HandleAllocated()) return true;
  if (!Visible() && !ComponentState().Contains(csDesigning)) return true;
  return false;
}

void TDCAVIPlay::DrawFrame() {
  if (PaintSuppressed()) return;
  const HWND wnd = Handle();

  if (!FTransparent && !FOpened) {
    // No clip to show: a plain fill of Color.
    HDC dc = GetDC(wnd);
    HBRUSH brush = CreateSolidBrush(ColorToRGB(Color()));
    const TRect client = ClientRect();
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(wnd, dc);
    DrawDesignFrame();
    return;
  }

  if (FTransparent && (FNeedBackground || !FActive)) {
    // While stopped every paint takes a fresh background; while playing only a stale one
    // is taken again.
    CaptureBackground();
    FNeedBackground = false;
  }

  FBusy = true;
  const auto* frame = static_cast<const BITMAPINFOHEADER*>(
      FFrameSource ? AVIStreamGetFrame(FFrameSource, FCurrentFrame) : nullptr);
  HDC dc = GetDC(wnd);
  if (FTransparent && frame && DrawKeyedFrame(dc, frame)) {
    ReleaseDC(wnd, dc);
    FBusy = false;
    DrawDesignFrame();
    return;
  }
  if (FTransparent && frame && FLossyFrames) frame = SnapToKey(frame);
  HDC m1 = CreateCompatibleDC(dc);
  HDC m2 = CreateCompatibleDC(dc);
  CalcLayout();
  const int dw = FStretch ? Width() : FSourceWidth;
  const int dh = FStretch ? Height() : FSourceHeight;
  const void* bits = nullptr;
  if (frame) {
    SetStretchBltMode(m1, HALFTONE);
    bits = reinterpret_cast<const BYTE*>(frame) + frame->biSize + 4 * frame->biClrUsed;
  }

  if (FTransparent) {
    HBITMAP b1 = CreateCompatibleBitmap(dc, dw, dh);
    HBITMAP old1 = SelectObject(m1, b1);
    if (frame)
      StretchDIBits(m1, 0, 0, dw, dh, 0, 0, FSourceWidth, FSourceHeight, bits,
                    reinterpret_cast<const BITMAPINFO*>(frame), DIB_RGB_COLORS, SRCCOPY);
    HBITMAP b2 = CreateCompatibleBitmap(dc, Width(), Height());
    HBITMAP old2 = SelectObject(m2, b2);
    BitBlt(m2, 0, 0, Width(), Height(), FBackDC, 0, 0, SRCCOPY);
    if (frame) {
      const COLORREF key = GetPixel(m1, 0, dh - 1);
      DrawTransparent(m1, m2, Rect(0, 0, dw, dh), Point(FOffsetX, FOffsetY), key);
    }
    const int b = FBorder;
    BitBlt(dc, b, b, Width() - 2 * b, Height() - 2 * b, m2, b, b, SRCCOPY);
    SelectObject(m2, old2);
    SelectObject(m1, old1);
    DeleteObject(b2);
    DeleteObject(b1);
  } else if (frame) {
    DrawDibDraw(FDrawDib, dc, FOffsetX, FOffsetY, dw - 2 * FInsetX, dh - 2 * FInsetY, frame, bits,
                0, 0, FSourceWidth, FSourceHeight, DDF_HALFTONE);
  }

  ReleaseDC(wnd, dc);
  DeleteDC(m1);
  DeleteDC(m2);
  FBusy = false;
  DrawDesignFrame();
}

bool TDCAVIPlay::DrawKeyedFrame(HDC dc, const BITMAPINFOHEADER* frame) {
  // An unscaled frame over the background buffer goes straight to the window in one pass:
  // the pixels the scaled copy, the key of its bottom-left pixel, the mask and the masked
  // copy over the background would give, without the bitmaps in between.
  CalcLayout();
  if (FStretch || !FBackDC) return false;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(frame);
  const void* bits = reinterpret_cast<const BYTE*>(frame) + frame->biSize + 4 * frame->biClrUsed;
  const COLORREF key = GetDIBPixel(info, bits, 0, FSourceHeight - 1);
  if (key == CLR_INVALID) return false;
  const int b = FBorder;
  return DrawDIBKeyed(dc, b, b, Width() - 2 * b, Height() - 2 * b, FBackDC, FOffsetX, FOffsetY,
                      info, bits, key, FLossyFrames);
}

const BITMAPINFOHEADER* TDCAVIPlay::SnapToKey(const BITMAPINFOHEADER* frame) {
  // The frame as the library gives it: 8 bits with its colour table, or 24 bits.
  if (frame->biCompression != BI_RGB || (frame->biBitCount != 8 && frame->biBitCount != 24))
    return frame;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(frame);
  const std::size_t table = frame->biSize + 4 * std::size_t(frame->biClrUsed);
  const BYTE* bits = reinterpret_cast<const BYTE*>(frame) + table;
  const int w = frame->biWidth, h = frame->biHeight < 0 ? -frame->biHeight : frame->biHeight;
  const COLORREF key = GetDIBPixel(info, bits, 0, h - 1);
  if (key == CLR_INVALID) return frame;
  const std::size_t stride = std::size_t((w * frame->biBitCount + 31) / 32 * 4);
  const BYTE* from = reinterpret_cast<const BYTE*>(frame);
  FSnapped.assign(from, from + table + stride * std::size_t(h));
  BYTE* to = FSnapped.data();
  auto snap = [&](BYTE* bgr) {
    if (IsNearKeyColour(RGB(bgr[2], bgr[1], bgr[0]), key)) {
      bgr[0] = GetBValue(key);
      bgr[1] = GetGValue(key);
      bgr[2] = GetRValue(key);
    }
  };
  if (frame->biBitCount == 8) {
    for (std::size_t i = 0; i < frame->biClrUsed; ++i) snap(to + frame->biSize + 4 * i);
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) snap(to + table + std::size_t(y) * stride + 3 * std::size_t(x));
  }
  return reinterpret_cast<const BITMAPINFOHEADER*>(to);
}

void DrawTransparent(HDC Source, HDC Dest, const TRect& SourceRect, const TPoint& DestPoint,
                     COLORREF KeyColour) {
  const int w = SourceRect.right - SourceRect.left;
  const int h = SourceRect.bottom - SourceRect.top;
  // A fresh memory DC holds a monochrome bitmap, so the mask made from it is monochrome.
  HDC maskDC = CreateCompatibleDC(Source);
  HBITMAP mask = CreateCompatibleBitmap(maskDC, w, h);
  HBITMAP oldMask = SelectObject(maskDC, mask);
  // Colour to monochrome: the key colour becomes white, everything else black.
  const COLORREF oldBk = SetBkColor(Source, KeyColour);
  BitBlt(maskDC, 0, 0, w, h, Source, 0, 0, SRCCOPY);
  SetBkColor(Source, oldBk);
  TransparentStretchBlt(Dest, DestPoint.x, DestPoint.y, w, h, Source, SourceRect.left,
                        SourceRect.top, w, h, maskDC, 0, 0);
  SelectObject(maskDC, oldMask);
  DeleteDC(maskDC);
  DeleteObject(mask);
}

// ---- The background buffer --------------------------------------------------------------

void TDCAVIPlay::CaptureBackground() {
  TWinControl* parent = Parent();
  if (!parent) return;
  FBusy = true;
  const HWND ownWnd = Handle(), parentWnd = parent->Handle();
  HDC ownDC = GetDC(ownWnd);
  HDC parentDC = GetDC(parentWnd);
  HDC mem = CreateCompatibleDC(parentDC);
  HBITMAP big = CreateCompatibleBitmap(parentDC, parent->Width(), parent->Height());
  HBITMAP oldBig = SelectObject(mem, big);
  if (!FBackDC) {
    FBackDC = CreateCompatibleDC(ownDC);
    FBackBitmap = CreateCompatibleBitmap(ownDC, Width(), Height());
    FOldBackBitmap = SelectObject(FBackDC, FBackBitmap);
  }
  // PaintTo puts the parent's client (0, 0) at (0, 0) of Mem: the parent draws no border
  // of its own there, so the control's position in the parent's client area is where its
  // background lies. (A parent that painted a border into PaintTo's output would add its
  // width here.)
  const int border = 0;
  const int x = Left() + border, y = Top() + border;
  IntersectClipRect(mem, x, y, x + Width() + 1, y + Height() + 1);
  // The parent and its windowed children paint into Mem; this control's own erase and
  // paint handlers do nothing meanwhile because FBusy is set.
  parent->PaintTo(mem, 0, 0);
  BitBlt(FBackDC, 0, 0, Width(), Height(), mem, x, y, SRCCOPY);
  SelectObject(mem, oldBig);
  DeleteObject(big);
  DeleteDC(mem);
  ReleaseDC(parentWnd, parentDC);
  ReleaseDC(ownWnd, ownDC);
  FBusy = false;
}

void TDCAVIPlay::FreeBackground() {
  if (!FBackDC) return;
  SelectObject(FBackDC, FOldBackBitmap);
  DeleteObject(FBackBitmap);
  DeleteDC(FBackDC);
  FBackDC = nullptr;
  FBackBitmap = nullptr;
  FOldBackBitmap = nullptr;
}

void TDCAVIPlay::DrawDesignFrame() {
  if (!ComponentState().Contains(csDesigning) || !HandleAllocated()) return;
  const HWND wnd = Handle();
  HDC dc = GetDC(wnd);
  HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HPEN oldPen = SelectObject(dc, pen);
  HBRUSH oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, Width(), Height());
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  ReleaseDC(wnd, dc);
}

// ---- Messages -------------------------------------------------------------------------

void TDCAVIPlay::WMPaint(TMessage& Message) {
  // DrawFrame repaints the whole control through its own window DC; the paint DC only
  // validates the window. A paint into a given DC (the parent's PaintTo, wParam) draws
  // nothing into that DC either, so a capture never holds this control's own pixels.
  Message.Result = 0;
  if (Message.WParam) {
    DrawFrame();
    return;
  }
  PAINTSTRUCT ps;
  BeginPaint(Handle(), &ps);
  DrawFrame();
  EndPaint(Handle(), &ps);
}

void TDCAVIPlay::WMEraseBkgnd(TMessage& Message) {
  Message.Result = 0;
  if (PaintSuppressed() || FTransparent || FStretch) return;
  // An opaque, unstretched frame: fill the four strips around it with Color.
  CalcLayout();
  const int b = FBorder, w = Width(), h = Height();
  const int x = FOffsetX, y = FOffsetY, sw = FSourceWidth, sh = FSourceHeight;
  const TRect strips[4] = {
      Rect(b, b, w, y),                   // above
      Rect(b, y, x, h),                   // left
      Rect(x, y + sh, w - 2 * b, h - 2 * b),  // below
      Rect(x + sw, y, w - 2 * b, y + sh),     // right
  };
  const HWND wnd = Handle();
  HDC dc = GetDC(wnd);
  HBRUSH brush = CreateSolidBrush(ColorToRGB(Color()));
  for (const TRect& r : strips) FillRect(dc, &r, brush);
  DeleteObject(brush);
  ReleaseDC(wnd, dc);
}

void TDCAVIPlay::WMDisplayChange(TMessage& Message) {
  DrawDibClose(FDrawDib);
  FDrawDib = DrawDibOpen();
}

}  // namespace quba
