// Unit Ssave: TScrn, the saver's one window, the main form of run mode.
//
// It covers the screen, stays above every other window, hides the pointer, tells the
// system that a screen saver runs and shows the built-in picture "TWO" stretched to the
// screen. A key, a click, a real movement of the mouse or the message $0402 ends it
// (EndSaver), after the system's screen-saver password check where the user has one.
//
// The dancer mp2 walks along the bottom edge: PlaceDancer hides it, moves it to a random
// place 0 to 14 pixels above the bottom, starts its clip from frame 1 to the last once and
// shows it; when the clip ends, mp2Stop places it again, until EndSaver has run.
//
// The music (ssave_music.cpp) plays through the media player mp1, out of sight: the
// stored sound file, the default song when that file is missing, or an audio CD from
// track 1 or a random track. It is prepared at creation, started at the first
// activation, played again by mp1Notify each time it reaches its end, and stopped and
// closed by EndSaver.
// PlaceDancer lets pending messages through between its steps, so a key handled there
// can end the saver under it: after each such step it stops when the saver has closed,
// and the dancer the close frees goes from the loop, once no placement and none of the
// dancer's own calls beneath it are under way any more.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "aviplay/aviplay.h"
#include "components/diskcaps.h"
#include "components/volumecontrol.h"
#include "framework/forms.h"
#include "framework/graphics.h"
#include "framework/mplayer.h"

namespace quba {

class TJPEGImage;

namespace Ssave {
// Mouse-move events still to be ignored after an end routine ran.
extern std::int32_t MouseMovesToIgnore;

// The dancer's Left after the two clamps of a placement, for a window Width wide and a
// dancer DancerWidth wide: a place that would reach past the right edge moves to
// Width - DancerWidth; then one less than its own width from the left edge moves to 5.
std::int32_t ClampDancerLeft(std::int32_t Left, std::int32_t Width, std::int32_t DancerWidth);

// The dancer clip's name, in the Windows folder. Creation and every placement give the
// dancer this one name, so the clip is opened once (the player compares names exactly,
// and another spelling would close and open it again).
std::string DancerClip();

// The window of another program the saver runs inside (a screen-saver daemon's, see
// ssave_host.cpp), 0 for a full-screen window of its own; and whether music plays there.
// Set before the window is created.
extern HWND HostWindow;
extern bool HostMusic;

// Makes the thread that draws the saver's picture: full screen, it starts once the display
// opening tells the screen's size; else the next TScrn made gives it the size to draw at
// (the host window's). That TScrn takes the picture (one made without BeginBackground
// calls it itself). A thread made while the sound layer loads its modules waits for that
// load: this comes before the sound layer's start.
void BeginBackground();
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
  void mp2Stop(TObject* Sender);
  void mp1Notify(TObject* Sender);

  // A request from outside to end (a termination signal): the saver ends as an accepted
  // end routine ends it, without asking for the password; a password dialog still up is
  // taken down by the caller.
  void EndBySignal();
  // The default song deleted ("tmp.mid" in the Windows folder), when it is there and
  // this copy plays the music; also the last step when the display is lost and the
  // process ends.
  void DeleteSong();

  // The saver's copies of the dialog's CD discovery and default-song writer: they set
  // FPlayCD and FSoundFile.
  void CheckForAvailableCDROMS();
  std::int32_t IsAudioCD(char Letter);
  void Sucksnd();

  // Read-only views for tests.
  int LastX() const { return FLastX; }
  int LastY() const { return FLastY; }
  bool Ending() const { return FEnding; }
  std::int32_t OldLeft() const { return FOldLeft; }
  const TBitmap* Background() const { return FBackground.get(); }
  bool PlayCD() const { return FPlayCD; }
  const std::string& SoundFile() const { return FSoundFile; }
  // The saver could not run, and said why on the standard error: inside another program's
  // window (ReportHosted), or with the password on and the input held by another program.
  bool Failed() const { return FFailed; }

  // Components of the stored form.
  TMediaPlayer* mp1 = nullptr;
  TDCAVIPlay* mp2 = nullptr;
  TVolumeControl* Vol1 = nullptr;
  // Reads drive C: once at creation; nothing uses its values.
  TDiskCaps* dcap = nullptr;

 private:
  friend void Ssave::BeginBackground();
  // The picture of the resource TWO with its header read.
  static std::unique_ptr<TJPEGImage> LoadPicture();
  // `background` (a bitmap of `size`) with the picture stretched over it.
  static std::unique_ptr<TBitmap> DrawBackground(std::unique_ptr<TJPEGImage> picture, TPoint size,
                                                 std::unique_ptr<TBitmap> background);
  void LoadBackground();
  // Inside another program's window (ssave_host.cpp).
  static bool Hosted() { return Ssave::HostWindow != 0; }
  // The size the picture is stretched to: the screen's, or the host window's.
  static TPoint PictureSize();
  void FirstActivateHosted();
  void HostResized();
  // Inside another program's window: Text on the standard error, in place of a message box.
  void ReportHosted(const std::string& Text);
  void AppIdle(TObject* Sender, bool& Done);
  // At the first activation: the password is on and its check can be loaded. On but not
  // loadable, a line on the standard error says why the end will not ask.
  bool PasswordWillBeAsked();
  // The keyboard and the pointer taken for the whole screen, retried a few seconds while
  // another program holds them; false, with a line on the standard error, when they stay
  // out of reach.
  bool TakeInputForPassword();
  void EndSaver();
  // The steps of an accepted end after the pointer is shown: music and dancer stopped,
  // the default song deleted, the screen-saver flag and the idle handler gone, closed.
  void LeaveSaver();
  // Those steps without the close.
  void ReleaseSaver();
  // The music steps (ssave_music.cpp).
  void PrepareMusic();
  void StartMusic();
  void StopMusic();
  void SetStoredVolume();
  void PlaceDancer();
  // Steps of a placement; OldLeft receives the dancer's Left before the move.
  void PlaceDancerSteps(std::int32_t& OldLeft);
  // The saver has closed (or the dancer is gone): a placement stops.
  bool DancerGone() const { return !mp2 || FClosed; }

  std::int32_t FLastX = 0;
  std::int32_t FLastY = 0;
  bool FFirstActivate = false;
  std::string FSoundFile;
  bool FEnding = false;
  bool FFailed = false;
  bool FPlayCD = false;
  bool FPlayRandom = false;
  bool FMuted = false;
  std::unique_ptr<TBitmap> FBackground;
  // The background as drawn on a thread of its own from when the form is made, until
  // LoadBackground takes it.
  std::future<std::unique_ptr<TBitmap>> FBackgroundDrawn;
  std::int32_t FOldLeft = 0;
  // Placements under way (they nest: mp2Stop runs inside Play), and a dancer whose
  // freeing by FormClose waits until the last of them returned.
  int FPlacing = 0;
  bool FFreeDancerWhenPlaced = false;
  bool FClosed = false;  // FormClose ran
  bool FChecking = false;  // the password check runs (its dialog is up)
  // The stored "Volume" for the music start, when there is one.
  std::optional<std::uint8_t> FVolume;
};

}  // namespace quba
