// What the player's tests share: a player with its inner workings opened up, a borderless
// form that paints a known picture (every pixel different from its neighbours, so a
// background one pixel off shows), a temporary folder for the clips the tests write, and
// a way to run the message loop until something has happened.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "aviplay/aviplay.h"
#include "framework/application.h"
#include "framework/forms.h"
#include "framework/winuser.h"
#include "support/tiny_avi.h"

namespace quba::test {

class TTestPlayer : public TDCAVIPlay {
 public:
  using TDCAVIPlay::TDCAVIPlay;
  using TDCAVIPlay::CalcLayout;
  using TDCAVIPlay::CheckEndOfRange;
  using TDCAVIPlay::ClockTick;
  using TDCAVIPlay::DrawFrame;
  using TDCAVIPlay::FFrameSource;
  using TDCAVIPlay::FBusy;
  using TDCAVIPlay::FCurrentFrame;
  using TDCAVIPlay::FFramePeriod;
  using TDCAVIPlay::FInsetX;
  using TDCAVIPlay::FInsetY;
  using TDCAVIPlay::FNeedBackground;
  using TDCAVIPlay::FOffsetX;
  using TDCAVIPlay::FOffsetY;
  using TDCAVIPlay::FTimerID;

  // One tick as the timer thread runs it, here on the calling thread with no timer.
  void Tick() { ClockTick(0, 0, std::uintptr_t(static_cast<TDCAVIPlay*>(this)), 0, 0); }

  // The pixel the player's window shows at (x, y) of its client area.
  COLORREF Shown(int x, int y) {
    HDC dc = GetDC(Handle());
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(Handle(), dc);
    return c;
  }
};

// The known picture: red from x, green from y, blue from both; no two neighbours agree.
inline COLORREF PictureAt(int x, int y) {
  return RGB(BYTE(x * 3), BYTE(y * 5), BYTE(x * 7 + y * 11 + 0x40));
}

class TPictureForm : public TForm {
 public:
  explicit TPictureForm(TComponent* AOwner, int w = 320, int h = 240) : TForm(AOwner) {
    SetBorderStyle(bsNone);
    SetBounds(0, 0, w, h);
  }

 protected:
  void Paint() override {
    const int w = Width(), h = Height();
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const COLORREF c = PictureAt(x, y);
        px[std::size_t(y) * w + x] = gfx::make_pixel(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(Canvas().Handle(), 0, 0, w, h, 0, 0, w, h, px.data(), &bi, DIB_RGB_COLORS,
                  SRCCOPY);
  }
};

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "aviplay-XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the loop's pending work until `done` holds or `timeout` passes; true when it held.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Application->ProcessMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

inline void Pump() { Application->ProcessMessages(); }

}  // namespace quba::test
