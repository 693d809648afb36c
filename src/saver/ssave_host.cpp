// The saver inside a window a screen-saver daemon lends it (its own window, or a
// settings program's preview box): the picture stretched to that window, the dancer
// along its bottom, both laid out again when the window changes size. The daemon blanks,
// locks and watches the input itself, so here the saver never grabs, never touches the
// pointer, shows no password dialog and ignores input; the loop sleeps between frames
// (no idle handler). Music and the dancer's sound play only in the daemon's own window,
// never in a preview.
// What the saver would say in a box of its own goes to the standard error, which the
// daemon shows or logs: a box would stand over the daemon's locked screen.
#include <cstdio>

#include "framework/winuser.h"
#include "saver/ssave.h"

namespace quba {

namespace Ssave {
HWND HostWindow = 0;
bool HostMusic = false;
}  // namespace Ssave

TPoint TScrn::PictureSize() {
  RECT r{};
  if (!Hosted() || !GetWindowRect(Ssave::HostWindow, &r)) {
    // The screen asked once for both sides.
    const TRect screen = Screen->PrimaryMonitor();
    return Point(screen.right - screen.left, screen.bottom - screen.top);
  }
  return Point(r.right - r.left, r.bottom - r.top);
}

void TScrn::FirstActivateHosted() {
  SetColor(clBlack);
  RECT r{};
  if (GetWindowRect(Ssave::HostWindow, &r)) SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  FLastX = -1;
  FLastY = -1;
  if (Ssave::HostMusic)
    StartMusic();
  else if (mp2)
    mp2->SetPlaySound(false);  // a preview is silent: not even the dancer's own sound
  OnResize = [this](TObject*) { HostResized(); };
}

void TScrn::ReportHosted(const std::string& Text) {
  std::fprintf(stderr, "quba: %s\n", Text.c_str());
  FFailed = true;
}

void TScrn::HostResized() {
  if (FClosed || !FBackground) return;
  if (FBackground->Width() == Width() && FBackground->Height() == Height()) return;
  LoadBackground();
  Invalidate();
  PlaceDancer();
}

}  // namespace quba
