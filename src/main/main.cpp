// The main block of quba: reads the Windows directory, decides the mode from the command
// line, keeps a second copy from running, and hands over to the mode:
//   0 change password  the password module's PwdChangePasswordA ("MPR.DLL" in the
//                      system directory), without the single-instance lock
//   1 preview          the built-in picture drawn into the window whose handle (an X
//                      window id) is the second parameter, until that window goes
//   2 configure        TfrmConfig as the main form
//   3 run the saver    TScrn as the main form
// "--help"/"-h" and "--version"/"-v" print the usage or the version and end.
// The single-instance lock is the named semaphore "SimpleSaverSemaphore": a copy that
// finds it held ends at once and quietly. A copy inside a window lent by a screen-saver
// daemon (--root with $XSCREENSAVER_WINDOW, --window-id) takes no part in it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "config/savconf.h"
#include "framework/application.h"
#include "framework/graphics.h"
#include "framework/signals.h"
#include "framework/sysutils.h"
#include "globals/globals.h"
#include "system/audio/mmsystem.h"
#include "main/form_resources.h"
#include "main/info_options.h"
#include "main/preview.h"
#include "main/saver_mode.h"
#include "saver/ssave.h"
#include "system/kernel/files.h"
#include "system/kernel/kernel.h"
#include "system/password/system_module.h"

namespace quba {
namespace {

// The password module's entry point: key name, parent window, two reserved zeros.
using TPwdChangePasswordA = DWORD (*)(LPCSTR, HWND, UINT, UINT);

void ChangePassword(const std::string& second) {
  password::ModuleHolder lib(password::LoadSystemModule(password::kChangeModule));
  if (!lib.get()) return;
  auto change = reinterpret_cast<TPwdChangePasswordA>(GetProcAddress(lib.get(), "PwdChangePasswordA"));
  if (change) change("SCRSAVE", HWND(StrToInt(second)), 0, 0);
}

int Run(int argc, char** argv) {
  if (const TInfoRequest info = ParseInfoRequest(argc > 1 ? argv[1] : ""); info != TInfoRequest::None) {
    const std::string text = info == TInfoRequest::Help ? UsageText() : VersionText(kernel::executable_path());
    if (text.empty()) {
      std::fprintf(stderr, "quba: %s holds no version information\n", kernel::executable_path().c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // The window class and the icon a desktop shows for each of the program's windows.
  Application->SetWindowIdentity("quba", [](TBitmap& picture) {
    picture.LoadFromResourceName(GetModuleHandleA(nullptr), "quba");
  });
  mmPrepareEnvironment();
  // Whole at any length; without one the clip, the default song and its removal would
  // all point at the wrong place, so the program ends and says why.
  std::string problem;
  Globals::WindowsDir = kernel::windows_directory(&problem);
  if (Globals::WindowsDir.empty()) throw Exception(problem);

  const std::string first = UpperCase(argc > 1 ? argv[1] : "");
  const std::string second = UpperCase(argc > 2 ? argv[2] : "");
  Globals::SaverMode = ParseSaverMode(first);

  if (Globals::SaverMode == 0) {
    // The module's prompt is a dialog of its own over the desktop.
    Application->SetDisplayNeeds({dcFramedWindows});
    ChangePassword(second);
    return 0;
  }

  // Inside a screen-saver daemon's window: found before any window is made. A window asked
  // for that cannot be read is said on the standard error, for the daemon to show or log:
  // a box would stand over its screen.
  std::optional<TSaverHost> host;
  if (Globals::SaverMode == 3) {
    try {
      host = FindSaverHost(std::vector<std::string>(argv + 1, argv + argc),
                           std::getenv("XSCREENSAVER_WINDOW"));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quba: %s\n", e.what());
      return 1;
    }
  }

  struct Release {
    HANDLE h;
    ~Release() {
      if (h) CloseHandle(h);
    }
  };
  // A daemon runs one hosted copy per monitor and its settings program one more in its
  // preview, each in a window lent to it and ended by its owner: they take no
  // single-instance lock. Of the daemon's copies the first to start plays the music; the
  // others are silent, as a preview is.
  HANDLE semaphore = nullptr;
  if (!host || host->Music) {
    semaphore = CreateSemaphoreA(nullptr, 0, 1, host ? "QubaHostedMusic" : "SimpleSaverSemaphore");
    if (semaphore && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(semaphore);
      if (!host) return 0;
      semaphore = nullptr;
      host->Music = false;
    }
  }
  Release release{semaphore};

  if (Globals::SaverMode == 1) {
    Application->SetDisplayNeeds({dcForeignWindows});
    RunPreview(HWND(StrToInt(second)));
    return 0;
  }

  if (host) {
    Ssave::HostWindow = host->Window;
    Ssave::HostMusic = host->Music;
  }
  if (Ssave::HostWindow)
    Application->SetDisplayNeeds({dcAdoptWindow, dcForeignWindows});
  else if (Globals::SaverMode == 2)
    Application->SetDisplayNeeds({dcFramedWindows});

  InstallFormResourceLoader();
  if (Globals::SaverMode == 3) {
    // The picture's thread is made first, to draw beside the making of the form.
    Ssave::BeginBackground();
    // The saver's volume and device checks are the sound layer's first calls; opening the
    // sound card beside the display and the picture keeps it off the way to the first
    // paint. A daemon's preview plays no music: its synthesizer is not started.
    if (!Ssave::HostWindow || Ssave::HostMusic) {
      mmStartInBackground();
      // Its soundfont is loaded once the picture is on the screen.
      Application->OnFirstPaint = [] { mmBackgroundStartMayGoOn(); };
    }
  }
  // Without a display no form can be shown; the framework has said why.
  if (!Application->Initialize()) return 1;
  // SIGTERM, SIGINT and SIGHUP end the dialog as Cancel does and the saver as its end
  // routine does, without the password; one that comes while the form is being created
  // is handled once it exists.
  CatchTerminationSignals();
  if (Globals::SaverMode == 2) {
    Application->SetTitle("Zimbala quba ScreenSaver4");
    TfrmConfig* frmConfig = nullptr;
    Application->CreateForm(frmConfig);
    SetTerminationHandler([frmConfig](int) { frmConfig->butCancelClick(frmConfig); });
  } else {
    Application->SetTitle("Zimbala Quba ScreenSaver4");
    TScrn* Scrn = nullptr;
    Application->CreateForm(Scrn);
    SetTerminationHandler([Scrn](int) { Scrn->EndBySignal(); });
    // A display that breaks under the saver (a daemon cutting off its hack) leaves no song.
    SetDisplayLostHandler([Scrn] { Scrn->DeleteSong(); });
  }
  Application->Run();
  SetTerminationHandler(nullptr);
  // A saver that could not run (a daemon's hack, a lock it could not take) says so by its status.
  if (auto* Scrn = dynamic_cast<TScrn*>(Application->MainForm()); Scrn && Scrn->Failed()) return 1;
  return 0;
}

}  // namespace
}  // namespace quba

int main(int argc, char** argv) {
  // Before any thread is made. None of the program's threads allocates often enough to
  // need a heap to itself.
  quba::kernel::use_one_heap();
  try {
    const int status = quba::Run(argc, argv);
    // Ended by a termination signal: the lock is released by now; end by that signal.
    quba::EndAsSignalled();
    return status;
  } catch (const std::exception& e) {
    // An error the main block does not handle goes to the standard error box (inside a
    // daemon's window: to the standard error), and the program ends.
    if (quba::Ssave::HostWindow)
      std::fprintf(stderr, "quba: %s\n", e.what());
    else
      quba::Application->ShowException(e);
    return 1;
  }
}
