// The preview loop. The window belongs to another program (the preview box of a settings
// program): the loop only reads its visibility and rectangle and draws on a DC of it. The
// picture is drawn afresh in every pass, so whatever its owner paints over the box is
// replaced within about 10 ms; hiding or destroying the window is the only way out, seen
// at the top of the next pass.
#include "main/preview.h"

#include <cstdio>

#include "framework/application.h"
#include "framework/graphics.h"
#include "framework/winuser.h"
#include "system/kernel/kernel.h"

namespace quba {

void RunPreview(HWND window) {
  // The window is another program's, named by its id: a display that cannot reach such
  // windows has nothing to draw into.
  if (!Application->DisplayHas(dcForeignWindows)) {
    std::fprintf(stderr,
                 "quba: this display cannot draw into another program's window; no preview\n");
    return;
  }
  // Until the box shows. A handle that names no window, or one destroyed meanwhile, would
  // keep this waiting forever: the preview ends instead.
  while (!IsWindowVisible(window)) {
    if (!IsWindow(window)) return;
    Application->ProcessMessages();
    Sleep(10);
  }

  // W and H are the width and height plus one; R is then the whole window in its own
  // coordinates (right and bottom exclusive).
  RECT rect{};
  GetWindowRect(window, &rect);
  const int W = rect.right - rect.left + 1, H = rect.bottom - rect.top + 1;
  const TRect R = Rect(0, 0, W - 1, H - 1);

  struct WindowCanvas {
    HWND window;
    HDC dc = GetDC(window);
    TCanvas canvas;
    explicit WindowCanvas(HWND w) : window(w) { canvas.SetHandle(dc); }
    ~WindowCanvas() {
      canvas.SetHandle(nullptr);
      if (dc) ReleaseDC(window, dc);
    }
  } target(window);
  target.canvas.Pen().SetColor(clWhite);

  TBitmap bitmap;
  bitmap.SetWidth(W);
  bitmap.SetHeight(H);
  const HMODULE instance = GetModuleHandleA(nullptr);
  while (IsWindowVisible(window)) {
    // Loading replaces the bitmap's size and pixels with the 160 x 120 picture; R of it
    // then shows unscaled at the window's top-left, cut to the window's size.
    bitmap.LoadFromResourceName(instance, "quba");
    target.canvas.CopyRect(R, bitmap.Canvas(), R);
    Sleep(10);
    Application->ProcessMessages();
  }
}

}  // namespace quba
