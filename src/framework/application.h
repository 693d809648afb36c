// TApplication: the GUI thread's message loop, the main form, idle handling and the
// standard error box.
//
// One loop step (HandleMessage):
//   1. FLTK events that are ready (input, exposes, due FLTK timeouts) are handled; else
//   2. one posted message is dispatched to its window's procedure; else
//   3. windows waiting for WM_PAINT are painted; else
//   4. idle: Done := true, OnIdle(this, Done); when Done is still true and nothing has
//      been posted meanwhile, the loop waits (Fl::wait) for the next event or post.
// While OnIdle keeps posting (the loop never waits), step 1 asks the display for events at
// most once a millisecond and the posts of OnIdle itself need no wake-up, so such a step
// makes no system call. Run repeats steps until Terminate (closing the main form terminates). ProcessMessages
// does steps 1 to 3 until nothing is pending, without idling or waiting; handlers may
// nest there.
//
// An exception that leaves an event handler or a window procedure is caught by the
// dispatcher and goes to HandleException: OnException when assigned, else ShowException,
// the standard error box (a modal alert with the exception's message, titled with Title).
// For tests and unattended runs: when $QUBA_ERROR_LOG names a file, ShowException appends
// the message and a newline to it instead of showing a box, and OnShowException (when set)
// is called with the message as well.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "framework/forms.h"

namespace quba {

class TBitmap;

using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

// What the display the program runs on can do (the display driver in use), for the
// callers that need one of these: they ask instead of assuming.
enum TDisplayCapability {
  dcForeignWindows,    // windows of other programs by their native id: state, place, drawing into
  dcAdoptWindow,       // a window of another program lent to a form as its own
  dcGlobalGrabs,       // the keyboard and the pointer taken from every other client
  dcExternalMessages,  // messages to our windows from other processes
  dcMonitors,          // the monitors the display is split into
  dcFramedWindows,     // windows a window manager frames and places: dialogs, message boxes
};
using TDisplayCapabilities = TSet<TDisplayCapability>;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;
  std::string ClassName() const override { return "TApplication"; }

  // Opens the display; false (and a line on stderr) when there is none, so the caller
  // can end instead of running a loop no window can reach.
  bool Initialize();
  // The capabilities the program will need, told before the display is first used: a
  // display driver that lacks one is passed over when another can serve.
  void SetDisplayNeeds(TDisplayCapabilities Needs);
  // Whether the display driver in use has the capability (the driver is chosen now when
  // it was not yet; the display need not be open).
  bool DisplayHas(TDisplayCapability Capability) const;
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  // Path of the running executable (/proc/self/exe resolved).
  std::string ExeName() const;
  // Every top-level window shown from now on (forms, message boxes, the windows of the
  // modules the program loads) carries the window class `name` (WM_CLASS `name`, then
  // `name` with a capital first letter); every one a window manager shows (a framed form,
  // a message box, the file dialog) carries, as its icon, the centre square of the picture
  // `loadPicture` gives, scaled to 16, 32 and 48 pixels. The picture is loaded and the
  // icons made when the first such window is about to be made (EnsureWindowIcons), so a
  // program that shows only unmanaged windows (the running saver) makes none. Needs no
  // display.
  void SetWindowIdentity(const std::string& name, std::function<void(TBitmap&)> loadPicture);
  // Makes the icons of SetWindowIdentity once, before a window a window manager shows is
  // made. A picture that cannot be loaded leaves the windows without icons (said once on
  // stderr).
  void EnsureWindowIcons();

  // Creates a form owned by the application and runs its AfterConstruction; the first
  // form created this way becomes the main form.
  template <typename F>
  void CreateForm(F*& Reference) {
    F* form = new F(this);
    Reference = form;
    if (!FMainForm) FMainForm = form;
    form->AfterConstruction();
  }
  TForm* MainForm() const { return FMainForm; }
  void SetMainForm(TForm* f) { FMainForm = f; }
  bool ShowMainForm() const { return FShowMainForm; }
  void SetShowMainForm(bool v) { FShowMainForm = v; }

  // Shows the main form, then runs the loop until Terminate. Returns at once without a
  // main form, or when Terminate came first (the main form closed in its OnCreate).
  void Run();
  void ProcessMessages();
  // One loop step (see above); returns after idling (and perhaps waiting).
  void HandleMessage();
  void Terminate();
  bool Terminated() const { return FTerminated; }

  void HandleException(TObject* Sender, const std::exception& E);
  void HandleException(TObject* Sender);  // the exception being handled (inside a catch)
  void ShowException(const std::exception& E);
  void ShowException(const std::string& Message);

  TIdleEvent OnIdle;
  TExceptionEvent OnException;
  std::function<void(const std::string& Message)> OnShowException;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  // Called once, after the first paint of a form has gone to the display: work that can
  // wait until the first picture is up starts there. Cleared before it is called.
  std::function<void()> OnFirstPaint;
  // Called once, while the display is being opened, as soon as the primary screen's size is
  // known (what Screen->Width() and Height() then give) and before the toolkit's own start
  // on the display: work that needs only that size starts there. Cleared before it is called.
  std::function<void(TPoint ScreenSize)> OnScreenKnown;

  // Framework internals: one step without idling; true when something was handled.
  bool ProcessMessage() { return Step(true); }
  // The number of idle steps so far (tests use it to see that the loop idles or waits).
  unsigned long IdleCount() const { return FIdleCount; }
  unsigned long WaitCount() const { return FWaitCount; }

 private:
  void Idle();
  // One step; pollDisplay false leaves the display's events for a later step.
  bool Step(bool pollDisplay);
  std::string FTitle;
  std::function<void(TBitmap&)> FLoadIconPicture;  // until the icons are made
  bool FSpinning = false;      // the last idle step posted and did not wait
  std::int64_t FLastPoll = 0;  // when step 1 last asked the display (steady clock, ns)
  TForm* FMainForm = nullptr;
  bool FShowMainForm = true;
  bool FTerminated = false;
  unsigned long FIdleCount = 0;
  unsigned long FWaitCount = 0;
};

extern TApplication* Application;

// Runs fn, sending an exception that leaves it to Application->HandleException(Sender).
// Every event the framework fires from the loop goes through this.
void SafeCall(TObject* Sender, const std::function<void()>& fn);

}  // namespace quba
