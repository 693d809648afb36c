// Private to the X11 display driver: the driver object and all it keeps. Its parts live in
// the files of this folder (driver.cpp: the connection, events, our windows, the screen,
// input, other processes; foreign_windows.cpp; host_window.cpp; monitors.cpp; shm.cpp;
// prompt.cpp).
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "framework/display_driver.h"
#include "framework/x11/shm.h"

namespace quba::detail {

class X11Driver final : public DisplayDriver {
 public:
  ~X11Driver() override = default;

  const char* Name() const override { return "x11"; }
  unsigned Capabilities() const override;

  bool Open() override;
  std::string DisplayName() const override;
  void Flush() override;
  void Sync() override;
  bool WindowExists(NativeWindow w) override;

  NativeWindow NativeOf(Fl_Window* w) override;
  void SetKeepAbove(Fl_Window* w, bool above) override;
  void SetWindowClass(NativeWindow w) override;
  void SetCursorHidden(Fl_Window* w, bool hidden) override;
  bool DrawSurface(const gfx::Surface& s, int x, int y, int w, int h) override;
  bool PresentSurface(Fl_Window* w, const gfx::Surface& s, int x, int y, int width,
                      int height) override;
  bool AdoptWindow(Fl_Window* w, NativeWindow host) override;
  void ReleaseAdopted(Fl_Window* w) override;

  TRect ScreenBounds() override;
  TRect WorkArea() override;
  TRect PrimaryScreen() override;
  std::vector<TRect> Monitors() override;
  void CoverOtherMonitors(bool cover) override;

  GrabResult GrabInput(NativeWindow w) override;
  void ReleaseInput() override;

  bool RunPrompt(const PromptRequest& request, const PromptCheck& check) override;

  bool SendWindowMessage(NativeWindow target, UINT msg, WPARAM wParam, LPARAM lParam) override;

  bool QueryWindow(NativeWindow w, WindowState* state) override;
  void PutPicture(NativeWindow target, const gfx::Surface& s, int x, int y, int w, int h) override;
  void ReleaseWindow(NativeWindow w) override;

  // ---- Inside the driver ----------------------------------------------------------------
  // The connection: FLTK's once it has one, before that the one Open made.
  Display* display() const;
  // The window `host` was destroyed (a DestroyNotify about it): when it was lent to one of
  // ours, that window and its subwindows draw into windows of ours from now on, and
  // AdoptedHostGone reports it (host_window.cpp).
  void HostDestroyed(NativeWindow host);
  // The one error handler of the driver, installed at Open: errors about windows of other
  // programs (foreign_windows.cpp) and about our windows inside a lent window
  // (host_window.cpp) are taken, every other error goes on to the handler before (FLTK's).
  static int OnXError(Display* d, XErrorEvent* e);

  Atom messageAtom = 0;        // _QUBA_WINDOW_MESSAGE
  Display* opening = nullptr;  // the connection between XOpenDisplay and FLTK's start on it
  XErrorHandler previousErrorHandler = nullptr;
  GC presentGc = nullptr;  // PresentSurface's own GC: FLTK's carries its last clip
  Cursor blankCursor = 0;  // SetCursorHidden's cursor of one clear pixel, made once
  std::atomic<bool> sendFailed{false};
  std::mutex sendMutex;

  // Windows of other programs, by id, and the GCs drawn with on them.
  struct Tracked {
    bool gone = false;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
  };
  std::unordered_map<XID, Tracked> foreign;
  std::unordered_map<XID, XID> gcWindow;  // GC id -> the window it draws on
  bool TakeForeignError(const XErrorEvent& e);
  Tracked& Track(NativeWindow w);

  // Windows of ours drawn inside a window of another program, while it is lent, and the X
  // windows of ours that went with a destroyed host.
  std::set<Fl_Window*> adopted;
  std::set<XID> goneWithHost;
  bool InsideAdopted(XID id) const;

  // The monitors: whether the server has RandR 1.5 (asked once), and the covers shown.
  int hasMonitors = -1;
  std::vector<Window> covers;

  ShmState shm;
};

// The driver in use, when it is this one.
X11Driver& X11();

// A cursor of one clear pixel, made on the screen of `w`; the caller frees it.
Cursor BlankCursor(Display* d, Window w);

}  // namespace quba::detail
