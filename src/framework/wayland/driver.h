// Private to the Wayland display driver: the driver object and all it keeps. Its parts
// live in the files of this folder (driver.cpp: the connection, the forms it shows, input,
// the screen; prompt_run.cpp: the password prompt; client.cpp and cover.cpp: the client
// core; prompt.cpp and font.cpp: the prompt's drawing).
//
// FLTK draws on X11 only, so under this driver it opens no display: a form shown is put
// on a cover surface of the output the saver takes (the form's picture with its windowed
// controls' pictures over it), every other output gets a black cover, and the seat's
// input becomes the form's window messages. The saver is what runs here; the dialog, the
// preview and the hosted modes need windows of other programs or framed windows, which
// this driver does not have, so the table passes them to the X11 driver (XWayland).
#pragma once

#include <map>
#include <memory>

#include "framework/display_driver.h"
#include "framework/wayland/client.h"

namespace quba::wayland {
class Prompt;
}

namespace quba::detail {

class WaylandDriver final : public DisplayDriver, public wayland::InputSink {
 public:
  explicit WaylandDriver(std::unique_ptr<wayland::Client> probed);
  ~WaylandDriver() override;

  const char* Name() const override { return "wayland"; }
  unsigned Capabilities() const override;

  bool Open() override;
  std::string DisplayName() const override;
  void Flush() override;
  void Sync() override;
  bool WindowExists(NativeWindow) override { return false; }

  NativeWindow NativeOf(Fl_Window* w) override;
  void SetKeepAbove(Fl_Window*, bool) override {}
  // The covers' class is their layer-shell namespace, "quba", given when they are made.
  void SetWindowClass(NativeWindow) override {}
  void SetCursorHidden(Fl_Window* w, bool hidden) override;
  bool DrawSurface(const gfx::Surface&, int, int, int, int) override { return false; }
  bool PresentSurface(Fl_Window*, const gfx::Surface&, int, int, int, int) override {
    return false;
  }
  bool AdoptWindow(Fl_Window*, NativeWindow) override { return false; }
  void ReleaseAdopted(Fl_Window*) override {}

  TRect ScreenBounds() override;
  TRect WorkArea() override { return ScreenBounds(); }
  TRect PrimaryScreen() override { return ScreenBounds(); }
  std::vector<TRect> Monitors() override;
  void CoverOtherMonitors(bool cover) override;

  GrabResult GrabInput(NativeWindow w) override;
  void ReleaseInput() override;

  bool RunPrompt(const PromptRequest& request, const PromptCheck& check) override;

  bool SendWindowMessage(NativeWindow, UINT, WPARAM, LPARAM) override { return false; }
  bool QueryWindow(NativeWindow, WindowState*) override { return false; }
  void PutPicture(NativeWindow, const gfx::Surface&, int, int, int, int) override {}
  void ReleaseWindow(NativeWindow) override {}

  bool ToolkitDrawn() const override { return false; }
  bool ShowForm(TForm* form, bool show) override;
  bool ShowsForm(const TForm* form) const override { return form && form == shown_; }
  bool PresentControl(TWinControl* c, const TRect& r) override;

  // ---- The seat (InputSink) -----------------------------------------------------------
  void Key(wayland::Cover* on, std::uint32_t keysym, const std::string& text, bool down,
           unsigned mods) override;
  void Motion(wayland::Cover* on, int x, int y) override;
  void Button(wayland::Cover* on, unsigned button, bool down, int x, int y) override;

  // ---- Inside the driver ----------------------------------------------------------------
  wayland::Client* client() const { return client_.get(); }
  // The cover of the output that holds the form; nullptr while none is shown.
  wayland::Cover* MainCover() const;
  // Draws the rectangle r (buffer pixels) of the main cover: the form, its windowed
  // controls, the prompt over them.
  void PaintMain(gfx::Pixel* origin, int stride, const wayland::Rect& r);
  // The connection broke: says why and ends the program (does not return).
  [[noreturn]] void Lost();
  // A position on cover `on` in the form's coordinates.
  TPoint ToForm(wayland::Cover* on, int x, int y) const;
  // The deepest visible windowed control of the form at a point of the form, and the
  // point in its client coordinates.
  TWinControl* ControlAt(TPoint p, TPoint* local) const;

  wayland::Prompt* prompt = nullptr;  // while RunPrompt shows one
  enum class Answer { kNone, kOk, kCancel } answer = Answer::kNone;

 private:
  std::unique_ptr<wayland::Client> client_;
  TForm* shown_ = nullptr;
  bool cursorHidden_ = false;
  bool toldNoLock_ = false;  // the line saying no protocol keeps other clients from the input
  unsigned buttons_ = 0;  // MK_ flags of the buttons held
  std::map<Fl_Window*, NativeWindow> ids_;
  NativeWindow nextId_ = 1;
};

// The driver in use, when it is this one.
WaylandDriver& Wayland();

}  // namespace quba::detail
