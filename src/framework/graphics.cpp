// Colours, fonts, brushes, pens, TCanvas and TBitmap over the graphics layer.
#include "framework/graphics.h"


#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/display.h"
#include "framework/fltk_peer.h"
#include "system/resources/resources.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/fl_draw.H>

namespace quba {

namespace {
// Turns colours into names and RGB values, reports changes to fonts, brushes and pens, and draws
// on GDI device contexts. TCanvas draws through Handle(), which makes a DC on demand; the brushes
// and pens it needs are built from the canvas's settings for one call and then deleted. Text goes
// another way: FLTK renders it off-screen and the result is blended in pixel by pixel. TBitmap
// owns both its pixels and the canvas whose DC holds them, so that DC has to go before the bitmap
// is replaced or deleted. Both bitmap loaders end in LoadDIB.
struct NamedColor {
  const char* name;
  TColor color;
};
// Searched from the top in both directions, so an entry added here is at once parsed by
// IdentToColor and printed by ColorToString.
const NamedColor kColors[] = {
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clNone", clNone}, {"clDefault", clDefault}, {"clScrollBar", clScrollBar},
    {"clBackground", clBackground}, {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption}, {"clMenu", clMenu}, {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame}, {"clMenuText", clMenuText}, {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText}, {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder}, {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow}, {"clGrayText", clGrayText}, {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText}, {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow}, {"cl3DLight", cl3DLight}, {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk}};

// The standard colours of the platform's default scheme, by system colour index.
const COLORREF kSystemColors[25] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128),
    RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),
    RGB(255, 255, 225)};
}  // namespace

// Matches without regard to case; on false, color keeps the value the caller gave it.
bool IdentToColor(const std::string& ident, TColor& color) {
  for (const NamedColor& c : kColors)
    if (EqualsIgnoreCase(c.name, ident)) {
      color = c.color;
      return true;
    }
  return false;
}

COLORREF ColorToRGB(TColor color) {
  // System colours have the top bit set and so are negative; the low byte is the table index.
  // clBtnFace is 0x8000000F, index 15, which gives RGB(192, 192, 192). An index of 25 or more
  // gives black.
  if (color < 0) {
    int index = color & 0xFF;
    return index < 25 ? kSystemColors[index] : 0;
  }
  if (color == clNone || color == clDefault) return 0;
  return COLORREF(color) & 0xFFFFFF;
}

std::string ColorToString(TColor color) {
  for (const NamedColor& c : kColors)
    if (c.color == color) return c.name;
  char buf[16];
  // Eight hex digits show the whole value, flag bits included: 0x112233 becomes "$00112233".
  std::snprintf(buf, sizeof buf, "$%08X", unsigned(color));
  return buf;
}

// ---- TFont / TBrush / TPen ---------------------------------------------------------------------

void TFont::Changed() {
  if (OnChange) OnChange(this);
}
void TFont::SetName(const std::string& v) { if (v != FName) { FName = v; Changed(); } }
void TFont::SetHeight(int v) { if (v != FHeight) { FHeight = v; Changed(); } }
// Points are pixels * 72 / 96, rounded to nearest, and the sign of the height is dropped: -11
// gives (792 + 48) / 96 = 8.
int TFont::Size() const { return FHeight < 0 ? (-FHeight * 72 + 48) / 96 : (FHeight * 72 + 48) / 96; }
// Stores a negative (character) height, rounded to nearest: 8 points give -(768 + 36) / 72 = -11,
// which Size() reads back as 8.
void TFont::SetSize(int points) { SetHeight(-(points * 96 + 36) / 72); }
void TFont::SetColor(TColor v) { if (v != FColor) { FColor = v; Changed(); } }
void TFont::SetStyle(TFontStyles v) { if (!(v == FStyle)) { FStyle = v; Changed(); } }
void TFont::SetCharset(int v) { if (v != FCharset) { FCharset = v; Changed(); } }
void TFont::SetPitch(TFontPitch v) { if (v != FPitch) { FPitch = v; Changed(); } }
void TFont::Assign(const TFont& o) {
  // Comparing everything first and then copying the fields directly, not through the setters,
  // gives one OnChange for the whole assignment and none when nothing differs. OnChange itself is
  // not copied.
  if (o.FName == FName && o.FHeight == FHeight && o.FColor == FColor && o.FStyle == FStyle &&
      o.FCharset == FCharset && o.FPitch == FPitch)
    return;
  FName = o.FName;
  FHeight = o.FHeight;
  FColor = o.FColor;
  FStyle = o.FStyle;
  FCharset = o.FCharset;
  FPitch = o.FPitch;
  Changed();
}

void TBrush::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  // A new colour makes a clear brush solid, so that it shows. Setting the colour the brush already
  // has returns above and leaves the style alone.
  if (FStyle == bsClear) FStyle = bsSolid;
  if (OnChange) OnChange(this);
}
void TBrush::SetStyle(TBrushStyle v) { if (v != FStyle) { FStyle = v; if (OnChange) OnChange(this); } }
void TPen::SetColor(TColor v) { if (v != FColor) { FColor = v; if (OnChange) OnChange(this); } }
void TPen::SetWidth(int v) { if (v != FWidth) { FWidth = v; if (OnChange) OnChange(this); } }
void TPen::SetStyle(TPenStyle v) { if (v != FStyle) { FStyle = v; if (OnChange) OnChange(this); } }

// ---- TCanvas ------------------------------------------------------------------------------------

TCanvas::TCanvas() = default;
// In a destructor the virtual call reaches only this class's FreeHandle, so a descendant that
// overrides it has to call its own from its own destructor, as TBitmapCanvas does.
TCanvas::~TCanvas() { FreeHandle(); }

// Can still return null after CreateHandle, for instance for an empty bitmap, so the drawing
// methods check the result.
HDC TCanvas::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TCanvas::SetHandle(HDC dc) {
  // Lending the DC that is already in place changes nothing, its ownership included. Any other
  // value releases the current one; after null, the next Handle() call creates a DC again.
  if (dc == FHandle) return;
  FreeHandle();
  FHandle = dc;
  FOwnsHandle = false;
}

void TCanvas::SetOwnedHandle(HDC dc) {
  FreeHandle();
  FHandle = dc;
  FOwnsHandle = true;
}

void TCanvas::FreeHandle() {
  // A lent DC is only forgotten here; deleting it is left to its owner.
  if (FHandle && FOwnsHandle) DeleteDC(FHandle);
  FHandle = nullptr;
  FOwnsHandle = false;
}

TRect TCanvas::ClipRect() {
  RECT r{};
  if (HDC dc = Handle()) GetClipBox(dc, &r);
  return r;
}

void TCanvas::FillRect(const TRect& rect) {
  HDC dc = Handle();
  // Just bsClear is treated apart: the hatched styles fill solid with the brush colour.
  if (!dc || FBrush.Style() == bsClear) return;
  HBRUSH b = CreateSolidBrush(ColorToRGB(FBrush.Color()));
  ::quba::FillRect(dc, &rect, b);
  DeleteObject(b);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  HDC dc = Handle();
  if (!dc) return;
  // The null brush leaves the inside of the rectangle untouched, so a clear brush draws the
  // outline alone.
  HBRUSH b = FBrush.Style() == bsClear ? GetStockObject(NULL_BRUSH) : CreateSolidBrush(ColorToRGB(FBrush.Color()));
  // Pen styles not named here, such as psDashDot and psInsideFrame, are drawn solid.
  int style = FPen.Style() == psDot ? PS_DOT : FPen.Style() == psDash ? PS_DASH : FPen.Style() == psClear ? PS_NULL : PS_SOLID;
  HPEN p = CreatePen(style, FPen.Width(), ColorToRGB(FPen.Color()));
  HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
  ::quba::Rectangle(dc, x1, y1, x2, y2);
  // The previous objects go back into the DC first, because GDI does not delete a pen or brush
  // that is still selected.
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(p);
  DeleteObject(b);
}

void TCanvas::MoveTo(int x, int y) {
  // The position is kept in the canvas as well as in the DC, so it outlives a DC that is released
  // or swapped before the next LineTo.
  FPenPos = Point(x, y);
  if (HDC dc = Handle()) MoveToEx(dc, x, y, nullptr);
}

void TCanvas::LineTo(int x, int y) {
  HDC dc = Handle();
  if (!dc) return;
  HPEN p = CreatePen(PS_SOLID, FPen.Width(), ColorToRGB(FPen.Color()));
  HGDIOBJ op = SelectObject(dc, p);
  MoveToEx(dc, FPenPos.x, FPenPos.y, nullptr);
  ::quba::LineTo(dc, x, y);
  SelectObject(dc, op);
  DeleteObject(p);
  FPenPos = Point(x, y);
}

static void MeasureText(const TFont& f, const std::string& text, int& w, int& h) {
  w = h = 0;
  // Without a display FLTK has no fonts to measure, so the size stays 0 x 0 and TextOut draws
  // nothing.
  if (!detail::ToolkitDisplay()) return;
  Fl_Box probe(0, 0, 1, 1);
  // The box is never shown; it only carries the FLTK face and size that ApplyFont chooses for the
  // font.
  detail::ApplyFont(&probe, f);
  fl_font(probe.labelfont(), probe.labelsize());
  w = int(fl_width(text.c_str()));
  h = fl_height();
}

int TCanvas::TextWidth(const std::string& text) {
  int w, h;
  MeasureText(FFont, text, w, h);
  return w;
}

int TCanvas::TextHeight(const std::string& text) {
  int w, h;
  MeasureText(FFont, text, w, h);
  return h;
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  HDC dc = Handle();
  int w, h;
  MeasureText(FFont, text, w, h);
  if (!dc || w <= 0 || h <= 0) return;
  // FLTK draws the text white on black off-screen; its brightness is the coverage used
  // to blend the font colour over the canvas.
  Fl_Box probe(0, 0, 1, 1);
  detail::ApplyFont(&probe, FFont);
  Fl_Image_Surface surf(w, h);
  surf.set_current();
  fl_color(FL_BLACK);
  fl_rectf(0, 0, w, h);
  fl_color(FL_WHITE);
  fl_font(probe.labelfont(), probe.labelsize());
  // fl_draw takes the baseline, not the top: with a height of 14 and a descent of 3 it lies at y =
  // 11, which leaves room for the descenders.
  fl_draw(text.c_str(), 0, fl_height() - fl_descent());
  Fl_RGB_Image* img = surf.image();
  // Makes the screen FLTK's drawing target again; this comes before the early return so that later
  // drawing cannot land in the surface.
  Fl_Display_Device::display_device()->set_current();
  if (!img) return;
  COLORREF fg = ColorToRGB(FFont.Color()), bg = ColorToRGB(FBrush.Color());
  bool opaque = FBrush.Style() != bsClear;
  const uchar* data = reinterpret_cast<const uchar*>(img->data()[0]);
  // A line size of 0 is FLTK's way of saying that rows follow each other without padding.
  int d = img->d(), ld = img->ld() ? img->ld() : img->w() * d;
  for (int py = 0; py < img->h(); ++py)
    for (int px = 0; px < img->w(); ++px) {
      int a = data[py * ld + px * d];
      // With a clear brush, pixels the text does not touch are left as they are, which also saves
      // reading and writing them.
      if (!opaque && a == 0) continue;
      COLORREF under = opaque ? bg : GetPixel(dc, x + px, y + py);
      // GetPixel reports a point outside the DC or its clipping region this way; there is nothing
      // to blend with.
      if (under == CLR_INVALID) continue;
      // Weighted average by coverage: 255 gives the font colour and 0 the background. Black over
      // white at a = 51 gives (0 * 51 + 255 * 204) / 255 = 204.
      auto mix = [a](int f, int b) { return BYTE((f * a + b * (255 - a)) / 255); };
      ::quba::SetPixel(dc, x + px, y + py,
               RGB(mix(GetRValue(fg), GetRValue(under)), mix(GetGValue(fg), GetGValue(under)),
                   mix(GetBValue(fg), GetBValue(under))));
    }
  // FLTK hands the image over to the caller.
  delete img;
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  graphic->Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  HDC dc = Handle(), sdc = source.Handle();
  if (!dc || !sdc) return;
  int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  int sw = src.right - src.left, sh = src.bottom - src.top;
  // Equal sizes are copied pixel for pixel; otherwise the copy is scaled in whatever stretch mode
  // the target DC has.
  if (dw == sw && dh == sh) BitBlt(dc, dest.left, dest.top, dw, dh, sdc, src.left, src.top, SRCCOPY);
  else StretchBlt(dc, dest.left, dest.top, dw, dh, sdc, src.left, src.top, sw, sh, SRCCOPY);
}

TColor TCanvas::Pixel(int x, int y) {
  HDC dc = Handle();
  if (!dc) return clNone;
  // Points that cannot be read come back as clNone, the same answer as for a canvas without a DC.
  COLORREF c = GetPixel(dc, x, y);
  return c == CLR_INVALID ? clNone : TColor(c);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (HDC dc = Handle()) ::quba::SetPixel(dc, x, y, ColorToRGB(color));
}

// ---- TBitmap --------------------------------------------------------------------------------------

class TBitmap::TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* b) : bitmap_(b) {}
  ~TBitmapCanvas() override { FreeHandle(); }
  // Lets TBitmap reach the protected FreeHandle when it changes its bitmap.
  void Reset() { FreeHandle(); }

 protected:
  void CreateHandle() override {
    // An empty bitmap gets no DC, so Handle() stays null and drawing on its canvas does nothing.
    if (!bitmap_->FBitmap) return;
    HDC dc = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc, bitmap_->FBitmap);
    SetOwnedHandle(dc);
  }
  void FreeHandle() override {
    if (FHandle && FOwnsHandle && old_) SelectObject(FHandle, old_);
    old_ = nullptr;
    TCanvas::FreeHandle();
  }

 private:
  TBitmap* bitmap_;
  HGDIOBJ old_ = nullptr;
};

TBitmap::TBitmap() : FCanvas(std::make_unique<TBitmapCanvas>(this)) {}

TBitmap::~TBitmap() {
  // The canvas goes first: its DC still holds the bitmap, which could not be deleted while
  // selected.
  FCanvas.reset();
  if (FBitmap) DeleteObject(FBitmap);
}

TCanvas& TBitmap::Canvas() {
  if (!FBitmap) Resize(std::max(FWidth, 0), std::max(FHeight, 0));
  return *FCanvas;
}

gfx::Surface* TBitmap::Surface() const { return FBitmap ? bitmap_surface(FBitmap) : nullptr; }

// One side may be set before the other: on an empty bitmap SetWidth(5) records 5 x 0 without
// pixels, and SetHeight(7) then allocates 5 x 7.
void TBitmap::SetWidth(int v) { if (v != FWidth) Resize(v, FHeight); }
void TBitmap::SetHeight(int v) { if (v != FHeight) Resize(FWidth, v); }
void TBitmap::SetSize(int w, int h) { if (w != FWidth || h != FHeight) Resize(w, h); }

void TBitmap::Resize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  // Drops the DC that holds the old bitmap, so that the bitmap can be deleted and the next drawing
  // call gets a DC for the new one.
  static_cast<TBitmapCanvas*>(FCanvas.get())->Reset();
  HBITMAP next = nullptr;
  if (w > 0 && h > 0) {
    next = CreateCompatibleBitmap(nullptr, w, h);
    // Thrown before any field changes, so the old picture and size survive a failed allocation.
    if (!next) throw EOutOfResources("Out of system resources");
    gfx::Surface* ns = bitmap_surface(next);
    std::fill(ns->pixels.begin(), ns->pixels.end(), gfx::make_pixel(255, 255, 255));
    if (FBitmap) {
      gfx::Surface* os = bitmap_surface(FBitmap);
      // Only the area common to both sizes is copied: going from 10 x 4 to 6 x 8 keeps 6 x 4
      // pixels and leaves the lower four rows white.
      int cw = std::min(w, os->width), ch = std::min(h, os->height);
      for (int y = 0; y < ch; ++y) std::memcpy(ns->row(y), os->row(y), std::size_t(cw) * sizeof(gfx::Pixel));
    }
  }
  if (FBitmap) DeleteObject(FBitmap);
  FBitmap = next;
  FWidth = w;
  FHeight = h;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  HDC dc = canvas.Handle();
  if (!dc || !FBitmap) return;
  // A bitmap sits in one device context at a time: draw from its own canvas's context,
  // which holds it (a second context could not select it while the canvas does).
  HDC src = Canvas().Handle();
  if (!src) return;
  int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w == FWidth && h == FHeight) {
    BitBlt(dc, rect.left, rect.top, w, h, src, 0, 0, SRCCOPY);
  } else {
    // HALFTONE averages source pixels when shrinking. The DC belongs to the target canvas, so its
    // former mode is put back afterwards.
    int mode = SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, rect.left, rect.top, w, h, src, 0, 0, FWidth, FHeight, SRCCOPY);
    SetStretchBltMode(dc, mode);
  }
}

void TBitmap::Assign(const TBitmap& other) {
  // Emptying first spares the second Resize from copying old pixels that are about to be
  // overwritten.
  Resize(0, 0);
  Resize(other.FWidth, other.FHeight);
  if (FBitmap && other.FBitmap) *bitmap_surface(FBitmap) = *bitmap_surface(other.FBitmap);
}

void TBitmap::LoadDIB(const std::uint8_t* dib, std::size_t size, std::size_t bitsAt) {
  BITMAPINFOHEADER bih;
  // The fixed header must fit before the pixels, and at least one byte of pixels must follow.
  if (size < sizeof bih || bitsAt < sizeof bih || bitsAt >= size) throw EInvalidGraphic("Bitmap image is not valid");
  std::memcpy(&bih, dib, sizeof bih);
  // The height may be negative, which marks rows stored top-down. Its lower bound also keeps the
  // negation below from overflowing.
  if (bih.biSize < 40 || bitsAt < bih.biSize || bih.biWidth <= 0 || bih.biHeight == 0 ||
      bih.biWidth > 32767 || bih.biHeight > 32767 || bih.biHeight < -32767)
    throw EInvalidGraphic("Bitmap image is not valid");
  int w = bih.biWidth, h = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  // Decoding goes into a temporary, so data that fails to draw leaves this bitmap's picture as it
  // was.
  TBitmap loaded;
  loaded.Resize(w, h);
  HDC dc = loaded.Canvas().Handle();
  int lines = StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, dib + bitsAt, size - bitsAt,
                            reinterpret_cast<const BITMAPINFO*>(dib), bitsAt, DIB_RGB_COLORS, SRCCOPY);
  if (lines <= 0) throw EInvalidGraphic("Bitmap image is not valid");
  Assign(loaded);
}

void TBitmap::LoadFromStream(TStream& stream) {
  std::int64_t start = stream.Position();
  std::int64_t size = stream.Size() - start;
  // Needs at least the 14-byte file header and a 40-byte info header, and accepts at most 1 GiB.
  // Everything from the current position to the end of the stream counts as the image.
  if (size < 14 + 40 || size > (std::int64_t(1) << 30)) throw EInvalidGraphic("Bitmap image is not valid");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  stream.ReadBuffer(data.data(), size);
  if (data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
  // The pixel offset is little-endian and counts from the start of the file. The top byte is
  // widened to unsigned first so that its shift cannot reach a sign bit.
  std::uint32_t offBits = data[10] | (data[11] << 8) | (data[12] << 16) | (std::uint32_t(data[13]) << 24);
  // Keeps the subtraction below from wrapping. LoadDIB counts from after the file header, so an
  // offset of 54 becomes 40.
  if (offBits < 14) throw EInvalidGraphic("Bitmap image is not valid");
  LoadDIB(data.data() + 14, data.size() - 14, offBits - 14);
}

void TBitmap::LoadFromResourceName(HMODULE Instance, const std::string& ResName) {
  HRSRC res = FindResourceA(Instance, ResName.c_str(), RT_BITMAP);
  HGLOBAL loaded = res ? LoadResource(Instance, res) : nullptr;
  const auto* dib = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  if (!dib) throw EResNotFound(FormatS("Resource %s not found", ResName));
  const std::size_t size = SizeofResource(Instance, res);
  // A BITMAP resource is the DIB alone: its pixels follow the header, the colour masks
  // (BI_BITFIELDS in a 40-byte header) and the colour table.
  BITMAPINFOHEADER bih;
  if (size < sizeof bih) throw EInvalidGraphic("Bitmap image is not valid");
  std::memcpy(&bih, dib, sizeof bih);
  std::size_t bitsAt = bih.biSize;
  // Only the plain 40-byte header is followed by three separate 4-byte masks; longer headers hold
  // them inside.
  if (bih.biCompression == BI_BITFIELDS && bitsAt == sizeof bih) bitsAt += 12;
  if (bih.biBitCount <= 8 && bih.biSize <= size) {
    const std::size_t full = std::size_t(1) << bih.biBitCount;
    // Entries take 4 bytes, and a used count of 0 means the full table: 8 bits give 40 + 4 * 256 =
    // 1064, 1 bit gives 48. A count above the full table is cut down to it.
    bitsAt += 4 * (bih.biClrUsed ? std::min<std::size_t>(bih.biClrUsed, full) : full);
  }
  // The computed offset may lie past the end of a damaged resource; LoadDIB rejects it then.
  LoadDIB(dib, size, bitsAt);
}

}  // namespace quba
