// Unit Ssave: TScrn, the saver's one window, the main form of run mode.
//
// It covers the screen, stays above every other window, hides the pointer, tells the
// system that a screen saver runs and shows the built-in picture "TWO" stretched to the
// screen. A key, a click, a real movement of the mouse or the message $0402 ends it
// (EndSaver), after the system's screen-saver password check where the user has one.
//
// Not here yet (their parts come later): the dancer's placement and its walk (mp2Stop),
// the music player mp1 with the music steps, and the disk information dcap; so the
// activation places no dancer and EndSaver has no music to stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aviplay/aviplay.h"
#include "components/volumecontrol.h"
#include "framework/forms.h"
#include "framework/graphics.h"

namespace quba {

namespace Ssave {
// Mouse-move events still to be ignored after an end routine ran.
extern std::int32_t MouseMovesToIgnore;
}  // namespace Ssave

class TScrn : public TForm {
  QUBA_CLASS(TScrn, TForm)
  explicit TScrn(TComponent* AOwner);
  ~TScrn() override;

  // Handlers bound by the stored form.
  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormPaint(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);

  // Read-only views for tests.
  int LastX() const { return FLastX; }
  int LastY() const { return FLastY; }
  bool Ending() const { return FEnding; }
  const TBitmap* Background() const { return FBackground.get(); }

  // Components of the stored form.
  TDCAVIPlay* mp2 = nullptr;
  TVolumeControl* Vol1 = nullptr;

 private:
  void LoadBackground();
  void AppIdle(TObject* Sender, bool& Done);
  void EndSaver();

  std::int32_t FLastX = 0;
  std::int32_t FLastY = 0;
  bool FFirstActivate = false;
  std::string FSoundFile;
  bool FEnding = false;
  bool FPlayCD = false;
  bool FPlayRandom = false;
  bool FMuted = false;
  std::unique_ptr<TBitmap> FBackground;
  std::int32_t FOldLeft = 0;
  // The stored "Volume" for the music start, when there is one.
  std::optional<std::uint8_t> FVolume;
};

}  // namespace quba
