// The DIB drawing library: a drawing context draws packed DIBs scaled onto a DC with our
// area-averaging scaler, whatever the DC's own stretch mode.
#include <memory>
#include <mutex>
#include <unordered_set>

#include "system/gfx/gdi_internal.h"

namespace quba {
namespace {

// A drawing context keeps nothing between draws; its handle only has to be live.
struct DrawDibContexts {
  std::mutex mutex;
  std::unordered_set<std::uintptr_t> live;
  std::uintptr_t next = 1;
};
DrawDibContexts& contexts() {
  static DrawDibContexts* c = new DrawDibContexts;
  return *c;
}

}  // namespace

using namespace gfx;
using namespace gfx::detail;

HDRAWDIB DrawDibOpen() {
  auto& c = contexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  std::uintptr_t id = c.next++;
  c.live.insert(id);
  return reinterpret_cast<HDRAWDIB>(id);
}

BOOL DrawDibClose(HDRAWDIB hdd) {
  auto& c = contexts();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.live.erase(reinterpret_cast<std::uintptr_t>(hdd)) ? kTrue : kFalse;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 const BITMAPINFOHEADER* lpbi, const void* bits, int xSrc, int ySrc, int dxSrc,
                 int dySrc, UINT flags) {
  {
    auto& c = contexts();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.live.count(reinterpret_cast<std::uintptr_t>(hdd))) return kFalse;
  }
  if (!lpbi || !bits) return kFalse;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(lpbi);
  std::size_t info_size = 0, bits_size = 0;
  if (!dib_claimed_sizes(info, &info_size, &bits_size)) return kFalse;
  const int height = lpbi->biHeight < 0 ? -lpbi->biHeight : lpbi->biHeight;
  if (dxSrc < 0 || dySrc < 0) {
    xSrc = ySrc = 0;
    dxSrc = lpbi->biWidth;
    dySrc = height;
  }
  if (dxDst < 0) dxDst = dxSrc;
  if (dyDst < 0) dyDst = dySrc;
  // The colour table follows the header directly; the pixels come separately.
  PendingPresent pp;
  int lines;
  {
    Lock lock(registry().mutex);
    Dc* dc = find_dc(hdc);
    if (!dc) return kFalse;
    lines = stretch_dib_locked(*dc, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, bits,
                               bits_size, info, info_size, DIB_RGB_COLORS, SRCCOPY, true, pp);
  }
  pp.run();
  (void)flags;  // every draw is halftoned: true colour needs no palette dithering
  return lines > 0 ? kTrue : kFalse;
}

}  // namespace quba
