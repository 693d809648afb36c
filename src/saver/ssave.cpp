#include "saver/ssave.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/application.h"
#include "framework/classes.h"
#include "framework/dialogs.h"
#include "framework/jpeg.h"
#include "framework/messages.h"
#include "framework/registry/registry.h"
#include "framework/winuser.h"
#include "globals/globals.h"
#include "saver/saver_settings.h"
#include "system/audio/mmsystem.h"
#include "system/gfx/surface.h"
#include "system/kernel/files.h"
#include "system/kernel/kernel.h"
#include "system/password/system_module.h"
#include "system/resources/resources.h"

namespace quba {

namespace Ssave {
std::int32_t MouseMovesToIgnore = 0;

std::int32_t ClampDancerLeft(std::int32_t Left, std::int32_t Width, std::int32_t DancerWidth) {
  if (Left + DancerWidth > Width) Left = Width - DancerWidth;
  if (Left - DancerWidth < 0) Left = 5;
  return Left;
}

std::string DancerClip() { return Globals::WindowsDir + "/Quba.avi"; }
}  // namespace Ssave

namespace {

// A bitmap of `size`, to draw the picture over. It touches only an object of its own and
// the graphics layer, which serialises its calls: it may run on any thread.
std::unique_ptr<TBitmap> SizeBackground(TPoint size) {
  auto background = std::make_unique<TBitmap>();
  background->SetHeight(size.y);
  background->SetWidth(size.x);
  return background;
}

// The drawing Ssave::BeginBackground started, waiting for its size: from the display as it
// opens (the screen's), or from the TScrn made next (the size it draws at). The promise
// goes first (members go in the reverse order), so that a drawing nobody ordered ends
// before its future waits for it.
struct TPendingBackground {
  std::future<std::unique_ptr<TBitmap>> drawn;
  std::promise<TPoint> size;
  bool ordered = false;

  void Order(TPoint at) {
    ordered = true;
    size.set_value(at);
  }
};

std::unique_ptr<TPendingBackground>& PendingBackground() {
  static std::unique_ptr<TPendingBackground> pending;
  return pending;
}

constexpr UINT kIdleMessage = WM_USER + 1;  // $0401: posted by the idle handler, does nothing
constexpr UINT kEndMessage = WM_USER + 2;   // $0402: ends the saver as a key press does
// Posted by a placement that the saver's close interrupted: frees the dancer, whose own
// methods may still be on the stack below the placement (its end of clip runs mp2Stop).
constexpr UINT kFreeDancerMessage = WM_USER + 100;
// The password check of the system's password module.
using TVerifyScreenSavePwd = BOOL (*)(HWND);
// With the password on, the keyboard and the pointer are asked for this often, this many
// times, while another program holds them: a few seconds, as a locker waits.
constexpr DWORD kGrabRetryMs = 100;
constexpr int kGrabTries = 50;
}  // namespace

void TScrn::RegisterProperties(TClassBuilder<TScrn>&) {}

TScrn::TScrn(TComponent* AOwner) : TForm(AOwner) {
  PublishField("mp1", mp1);
  PublishField("mp2", mp2);
  PublishField("Vol1", Vol1);
  PublishField("dcap", dcap);
  PublishMethod("FormCreate", &TScrn::FormCreate);
  PublishMethod("FormActivate", &TScrn::FormActivate);
  PublishMethod("FormPaint", &TScrn::FormPaint);
  PublishMethod("FormCloseQuery", &TScrn::FormCloseQuery);
  PublishMethod("FormClose", &TScrn::FormClose);
  PublishMethod("FormKeyDown", &TScrn::FormKeyDown);
  PublishMethod("FormMouseDown", &TScrn::FormMouseDown);
  PublishMethod("FormMouseMove", &TScrn::FormMouseMove);
  PublishMethod("mp2Stop", &TScrn::mp2Stop);
  PublishMethod("mp1Notify", &TScrn::mp1Notify);
  // The picture is drawn beside the making of the form's components, which wait for the
  // sound card: the drawing BeginBackground started, or one started now. LoadBackground
  // takes the result.
  if (!PendingBackground()) Ssave::BeginBackground();
  if (std::unique_ptr<TPendingBackground> pending = std::move(PendingBackground())) {
    Application->OnScreenKnown = nullptr;  // a display opened already tells nothing more
    if (!pending->ordered) pending->Order(PictureSize());
    FBackgroundDrawn = std::move(pending->drawn);
  }
  // Inside another program's window, an error that would stand in the standard error box
  // over that program's screen goes to the standard error, and the saver ends with it.
  if (Hosted())
    Application->OnException = [this](TObject*, const std::exception& E) {
      ReportHosted(E.what());
      if (!FClosed) Close();
    };
  SetMessageHandler(kIdleMessage, [](TMessage&) {});
  SetMessageHandler(kEndMessage, [this](TMessage&) { EndSaver(); });
  SetMessageHandler(kFreeDancerMessage, [this](TMessage&) {
    if (mp2) mp2->Free();
  });
}

TScrn::~TScrn() {
  if (Hosted()) Application->OnException = nullptr;
  // A dancer still playing repaints over the picture when it stops: it goes while the
  // picture is still there.
  if (mp2) mp2->Free();
}

void TScrn::FormCreate(TObject*) {
  if (Hosted()) {
    // The daemon's window becomes the form's own: a display that cannot lend windows
    // between programs leaves the saver nothing to draw into.
    if (!Application->DisplayHas(dcAdoptWindow)) {
      ReportHosted("this display cannot draw inside another program's window");
      Close();
      return;
    }
    SetHostWindow(Ssave::HostWindow);
  }
  // The picture is still being drawn on its thread: the devices, the settings, the clip
  // and the song are set up meanwhile, and the picture taken just before it is first
  // needed (painted, or the form shown for the CD).
  Vol1->FindDevices();
  Vol1->ApplyVolume();  // writes the stored 158 to the wave-out device
  Globals::CanPlayMidi = midiOutGetNumDevs() > 0;
  mp1->SetLeft(-1000);
  mp2->SetLeft(-1000);
  Ssave::ReadSaverSettings({FPlayCD, FMuted, FPlayRandom, FVolume, FSoundFile});
  FFirstActivate = true;
  const std::string clip = Ssave::DancerClip();
  if (kernel::file_exists(clip)) {
    mp2->SetFileName(clip);
    // The saver goes on without a dancer; the user learns which file and why.
    if (!mp2->Opened()) std::fprintf(stderr, "quba: %s: %s\n", clip.c_str(), mp2->OpenError().c_str());
  } else {
    LoadBackground();
    if (Hosted())
      ReportHosted("Quba AVI Missing. Re-install");
    else
      ShowMessage("Quba AVI Missing. Re-install");
    Close();
    return;
  }
  const bool music = !Hosted() || Ssave::HostMusic;
  if (music && FPlayCD) {
    LoadBackground();  // the CD's set-up shows the form: with its picture
    PrepareMusic();
  } else {
    if (music) PrepareMusic();
    LoadBackground();
  }
  FormPaint(this);
  FormActivate(this);
  Application->ProcessMessages();
}

std::unique_ptr<TJPEGImage> TScrn::LoadPicture() {
  auto jpeg = std::make_unique<TJPEGImage>();
  const HMODULE self = GetModuleHandleA(nullptr);
  if (HRSRC res = FindResourceA(self, "TWO", RT_RCDATA)) {
    const DWORD size = SizeofResource(self, res);
    if (HGLOBAL loaded = LoadResource(self, res)) {
      if (const void* bytes = LockResource(loaded)) {
        TMemoryStream stream;
        stream.Write(bytes, size);
        stream.Seek(0, soFromBeginning);
        jpeg->LoadFromStream(stream);
      }
      UnlockResource(loaded);
    }
  }
  return jpeg;
}

// Touches only objects of its own and the graphics layer, which serialises its calls: it
// may run on any thread, as SizeBackground may.
std::unique_ptr<TBitmap> TScrn::DrawBackground(std::unique_ptr<TJPEGImage> picture, TPoint size,
                                               std::unique_ptr<TBitmap> background) {
  background->Canvas().StretchDraw(Rect(0, 0, size.x, size.y), picture.get());
  return background;
}

void Ssave::BeginBackground() {
  auto pending = std::make_unique<TPendingBackground>();
  const std::shared_future<TPoint> size = pending->size.get_future().share();
  // The bitmap the picture is stretched over is made on a thread of its own while the
  // picture is decoded: clearing that much fresh memory takes about as long as decoding.
  // Held here too, so that a failed start below does not wait in its future for a size.
  auto bitmap = std::make_shared<std::future<std::unique_ptr<TBitmap>>>();
  try {
    *bitmap = std::async(std::launch::async, [size] { return SizeBackground(size.get()); });
    pending->drawn = std::async(std::launch::async, [picture = TScrn::LoadPicture(), size, bitmap]() mutable {
      const TPoint at = size.get();
      picture->DecodeFor(at.x, at.y);
      return TScrn::DrawBackground(std::move(picture), at, bitmap->get());
    });
  } catch (const std::exception&) {
    // A thread that started ends at once; LoadBackground draws the picture itself, and
    // reports what goes wrong.
    pending->size.set_exception(std::current_exception());
    return;
  }
  PendingBackground() = std::move(pending);
  // Full screen, the picture is drawn at the screen's size, known as soon as the display's
  // connection is made: long before the form asks for it.
  if (!TScrn::Hosted())
    Application->OnScreenKnown = [](TPoint size) {
      TPendingBackground* pending = PendingBackground().get();
      if (pending && !pending->ordered) pending->Order(size);
      // The window's surface will be the screen's size: its memory is made beside the
      // picture's drawing rather than on the way to the first paint.
      try {
        std::thread([size] {
          gfx::prepare_shared_pixels(std::size_t(size.x) * std::size_t(size.y) *
                                     sizeof(gfx::Pixel));
        }).detach();
      } catch (const std::exception&) {
        // Without the thread the window makes its memory itself.
      }
    };
}

void TScrn::LoadBackground() {
  FBackground = std::make_unique<TBitmap>();
  Application->ProcessMessages();
  const TPoint size = PictureSize();
  if (FBackgroundDrawn.valid()) {
    // What went wrong there is raised here, as it would have been drawing it here.
    std::unique_ptr<TBitmap> drawn = FBackgroundDrawn.get();
    if (drawn->Width() == size.x && drawn->Height() == size.y) {
      FBackground = std::move(drawn);
      return;
    }
    // A host window resized meanwhile: drawn again at its size.
  }
  FBackground = DrawBackground(LoadPicture(), size, SizeBackground(size));
}

void TScrn::FormActivate(TObject*) {
  if (FFirstActivate && Hosted()) {
    FFirstActivate = false;
    FirstActivateHosted();
  } else if (FFirstActivate) {
    FFirstActivate = false;
    // A password asked while another program has the keyboard would be typed into that
    // program: with the password on, the input is taken before the screen is covered,
    // and the saver does not start without it.
    if (PasswordWillBeAsked() && !TakeInputForPassword()) {
      FEnding = true;
      FFailed = true;
      Close();
      return;
    }
    SetColor(clBlack);
    const TRect primary = Screen->PrimaryMonitor();
    SetBounds(primary.left, primary.top, primary.right - primary.left,
              primary.bottom - primary.top);
    FLastX = -1;
    FLastY = -1;
    Application->OnIdle = [this](TObject* Sender, bool& Done) { AppIdle(Sender, Done); };
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    BOOL previous = 0;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0);
    ShowCursor(0);
    Screen->CoverOtherMonitors(true);
    StartMusic();
  }
  PlaceDancer();
}

void TScrn::PlaceDancer() { PlaceDancerSteps(FOldLeft); }

void TScrn::PlaceDancerSteps(std::int32_t& OldLeft) {
  struct Scope {
    TScrn* s;
    explicit Scope(TScrn* scrn) : s(scrn) { ++s->FPlacing; }
    ~Scope() {
      if (--s->FPlacing == 0 && s->FFreeDancerWhenPlaced) {
        s->FFreeDancerWhenPlaced = false;
        // A Play the close interrupted may have started the clip again.
        if (s->mp2) s->mp2->Stop();
        PostMessage(s->Handle(), kFreeDancerMessage, 0, 0);
      }
    }
  } scope(this);

  Application->ProcessMessages();
  if (DancerGone()) return;
  mp2->SetVisible(false);
  Randomize();
  // Height and width of the dancer as they are before the move.
  const std::int32_t top = Height() - mp2->Height() - Random(15);
  mp2->SetTop(top);
  OldLeft = mp2->Left();
  // A new place differs from the old one. A window one pixel wide has only one place.
  std::int32_t left = OldLeft;
  do {
    left = Random(Width());
  } while (left == OldLeft && Width() > 1);
  mp2->SetLeft(Ssave::ClampDancerLeft(left, Width(), mp2->Width()));
  // The name the clip was opened under at creation: it stays open. (Another name would
  // stop a running clip, and so run mp2Stop.)
  mp2->SetFileName(Ssave::DancerClip());
  if (DancerGone()) return;
  Application->ProcessMessages();
  if (DancerGone()) return;
  Application->ProcessMessages();
  if (DancerGone()) return;
  // A clip that is playing stops first, which runs mp2Stop inside Play; Play then starts
  // the clip again with a single clock.
  mp2->Play(1, WORD(mp2->FrameCount() - 1), 1);
  if (DancerGone()) return;
  mp2->SetVisible(true);
  mp2->Refresh();
  Application->ProcessMessages();
}

void TScrn::mp2Stop(TObject*) {
  if (FEnding || !Visible()) return;
  try {
    std::int32_t oldLeft = 0;
    PlaceDancerSteps(oldLeft);
  } catch (...) {
    // The dancer stays as far as the placement got; the next activation places it again.
  }
}

void TScrn::FormPaint(TObject*) {
  try {
    if (FBackground) Canvas().Draw(0, 0, FBackground.get());
  } catch (...) {
    // Painting errors are ignored: the next paint tries again.
  }
}

void TScrn::AppIdle(TObject*, bool& Done) {
  PostMessageA(Handle(), kIdleMessage, 0, 0);
  Done = true;
}

void TScrn::FormCloseQuery(TObject*, bool& CanClose) {
  // A close from outside the saver (the window it runs inside was destroyed) ends it as
  // an accepted end routine does.
  if (!FEnding && !FFirstActivate) {
    FEnding = true;
    ReleaseSaver();
  }
  ShowWindow(Handle(), SW_HIDE);
  CanClose = true;
}

void TScrn::FormClose(TObject*, TCloseAction&) {
  FClosed = true;
  // Freeing the dancer stops its clock and releases its clip before the window goes. While
  // a placement is under way (the close came from a key handled inside it) the dancer is
  // only stopped and hidden here; it is freed from the loop once the placement returned.
  if (!mp2) return;
  if (FPlacing > 0) {
    FFreeDancerWhenPlaced = true;
    mp2->Stop();
    mp2->SetVisible(false);
  } else {
    mp2->Free();
  }
}

// Inside another program's window the input is that program's: nothing ends the saver
// but the program's signal.
void TScrn::FormKeyDown(TObject*, WORD&, TShiftState) {
  if (!Hosted()) EndSaver();
}

void TScrn::FormMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  if (!Hosted()) EndSaver();
}

void TScrn::FormMouseMove(TObject*, TShiftState, int X, int Y) {
  if (Hosted()) return;
  if (Ssave::MouseMovesToIgnore > 0) {
    --Ssave::MouseMovesToIgnore;
    return;
  }
  if (FLastX == -1 && FLastY == -1) {
    FLastX = X;
    FLastY = Y;
    return;
  }
  if (std::abs(X - FLastX) > 2 && std::abs(Y - FLastY) > 2) {
    FLastX = X;
    FLastY = Y;
    EndSaver();
  }
}

void TScrn::EndSaver() {
  // Input still queued for the window after it closed ends nothing a second time, and
  // input that reaches it while the password dialog is up asks for no second dialog.
  if (FClosed || FChecking) return;
  FEnding = true;
  Ssave::MouseMovesToIgnore = 5;
  bool accepted = false;
  {
    TRegistry reg;
    if (!reg.OpenKey("Control Panel\\Desktop", false)) {
      accepted = true;
    } else {
      try {
        ShowCursor(1);
        if (reg.ReadInteger("ScreenSaveUsePassword") == 0) {
          accepted = true;
        } else {
          FChecking = true;
          struct Done {
            bool& f;
            ~Done() { f = false; }
          } done{FChecking};
          password::ModuleHolder lib(password::LoadSystemModule(password::kCheckModule));
          if (!lib.get()) {
            accepted = true;
          } else {
            auto verify = reinterpret_cast<TVerifyScreenSavePwd>(
                GetProcAddress(lib.get(), "VerifyScreenSavePwd"));
            if (!verify)
              accepted = true;
            else if (!InputGrabbed())
              accepted = false;  // no dialog while the keys may reach another program
            else
              accepted = (verify(Handle()) & 0xFF) != 0;
          }
        }
      } catch (...) {
        accepted = true;
      }
    }
  }
  // A termination signal that came while the password dialog was up has ended the saver.
  if (FClosed) return;
  if (accepted) {
    ShowCursor(1);
    LeaveSaver();
  } else {
    ShowCursor(0);
    PlaceDancer();
  }
}

bool TScrn::PasswordWillBeAsked() {
  TRegistry reg;
  if (!reg.OpenKey("Control Panel\\Desktop", false)) return false;
  try {
    if (reg.ReadInteger("ScreenSaveUsePassword") == 0) return false;
  } catch (...) {
    return false;  // the end routine's guard lets the user out on this error
  }
  std::string why;
  password::ModuleHolder lib(password::LoadSystemModule(password::kCheckModule, &why));
  if (lib.get() && GetProcAddress(lib.get(), "VerifyScreenSavePwd")) return true;
  if (lib.get()) why = "it has no entry point VerifyScreenSavePwd";
  std::fprintf(
      stderr,
      "quba: the password is on, but %s cannot be loaded: %s; the saver will end without asking\n",
      password::kCheckModule, why.c_str());
  return false;
}

bool TScrn::TakeInputForPassword() {
  TScreenGrab result = TScreenGrab::Refused;
  for (int i = 0; i < kGrabTries; ++i) {
    result = GrabScreenInput();
    if (result == TScreenGrab::Held) return true;
    Sleep(kGrabRetryMs);
    Application->ProcessMessages();
  }
  if (result == TScreenGrab::Refused)
    std::fprintf(stderr,
                 "quba: cannot take the keyboard and the pointer; not starting with a password\n");
  else
    std::fprintf(
        stderr,
        "quba: cannot take the %s: another program holds it; not starting with a password\n",
        result == TScreenGrab::PointerHeldElsewhere ? "pointer" : "keyboard");
  return false;
}

void TScrn::LeaveSaver() {
  ReleaseSaver();
  Close();
}

void TScrn::ReleaseSaver() {
  StopMusic();
  if (mp2 && mp2->Opened()) {
    try {
      mp2->Stop();
    } catch (...) {
      // An error while stopping the dancer does not keep the saver from ending.
    }
  }
  DeleteSong();
  BOOL previous = 0;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0);
  Application->OnIdle = nullptr;
  Screen->CoverOtherMonitors(false);
}

void TScrn::DeleteSong() {
  // A silent copy inside a lent window wrote no song; the copy that plays it may still run.
  if (Hosted() && !Ssave::HostMusic) return;
  const std::string song = Globals::WindowsDir + "/tmp.mid";
  if (kernel::file_exists(song)) DeleteFileA(song.c_str());
}

void TScrn::EndBySignal() {
  if (FClosed) return;
  FEnding = true;
  // The pointer was hidden once by the first activation; a password check under way
  // has shown it already.
  if (!FFirstActivate && !FChecking && !Hosted()) ShowCursor(1);
  // Whoever sent the signal may follow it with SIGKILL soon: the song goes first.
  DeleteSong();
  LeaveSaver();
}

}  // namespace quba
