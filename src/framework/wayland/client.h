// The Wayland client core of the saver: one connection to the compositor, the outputs it
// offers, a cover surface on each output that sits above every window and panel and holds
// the keyboard, the seat's keyboard and pointer, and the compositor's input inhibitor or
// session lock. Plain C++ over libwayland-client and xkbcommon; it knows nothing of forms.
//
// Everything runs on one thread: the caller watches Fd() in its own loop, calls Dispatch()
// when it is readable and Flush() before it sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/gfx/surface.h"

namespace quba::wayland {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  int right() const { return x + width; }
  int bottom() const { return y + height; }
};
// The smallest rectangle holding both (an empty one adds nothing).
Rect Union(const Rect& a, const Rect& b);
Rect Intersect(const Rect& a, const Rect& b);

class Client;

struct Output {
  std::uint32_t global = 0;           // the registry's name for it
  std::string name;                   // the compositor's (wl_output 4), e.g. "HEADLESS-1"
  int x = 0, y = 0;                   // in the compositor's space
  int modeWidth = 0, modeHeight = 0;  // the current mode, in pixels
  int scale = 1;
  bool done = false;      // the first description is complete
  void* proxy = nullptr;  // wl_output*
  Client* client = nullptr;
};

// A surface covering one output whole: a layer-shell overlay anchored to every edge with
// exclusive keyboard interactivity, or the output's lock surface while the session is
// locked. Its pixels are the output's pixels (buffer scale = the output's scale); the
// owner draws them through the painter, asked for the rectangles that changed.
class Cover {
 public:
  // Fills the rectangle of the buffer (in buffer pixels) whose rows start at `pixels`
  // with `stride` pixels from one row to the next.
  using Painter = std::function<void(gfx::Pixel* pixels, int stride, const Rect& r)>;
  ~Cover();
  Output* output() const { return output_; }
  // The size in buffer pixels, known once the compositor configured the surface.
  int width() const { return width_ * scale_; }
  int height() const { return height_ * scale_; }
  bool configured() const { return configured_; }
  // The first buffer is on the screen (the compositor has shown a frame of it).
  bool shown() const { return shown_; }
  void SetPainter(Painter p) { painter_ = std::move(p); }
  // The rectangle (buffer pixels) changed: it is drawn and committed now, or, while the
  // compositor has not shown the last commit yet, when it has.
  void Damage(const Rect& r);
  void DamageAll() { Damage(Rect{0, 0, width(), height()}); }

  // Private to the core.
  struct Buffer;
  Cover(Client* c, Output* o);
  void Configure(std::uint32_t serial, int w, int h);
  void FrameDone();
  void Commit();
  void Closed();
  void* surface = nullptr;  // wl_surface*
  void* role = nullptr;     // zwlr_layer_surface_v1* or ext_session_lock_surface_v1*
  bool lockSurface = false;
  // Black, drawn without waiting for an owner's painter (an output that came later).
  bool blank = false;
  void* frame = nullptr;  // wl_callback* of the pending frame
  bool closed = false;

 private:
  Buffer* FreeBuffer();
  Client* client_;
  Output* output_;
  int width_ = 0, height_ = 0, scale_ = 1;
  bool configured_ = false;
  bool shown_ = false;
  Rect pending_{};
  Painter painter_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

// What the seat reports, on the cover the event is about.
class InputSink {
 public:
  virtual ~InputSink() = default;
  // A key went down or up: its keysym (xkbcommon's, with the modifiers applied), the
  // text it types (UTF-8, empty for none) and the modifiers held (Shift 1, Control 4,
  // Alt 8, as xkbcommon's core masks).
  virtual void Key(Cover* on, std::uint32_t keysym, const std::string& text, bool down,
                   unsigned mods) = 0;
  // The pointer moved to (x, y) in the cover's buffer pixels.
  virtual void Motion(Cover* on, int x, int y) = 0;
  // A button (evdev code: 0x110 left, 0x111 right, 0x112 middle) went down or up.
  virtual void Button(Cover* on, unsigned button, bool down, int x, int y) = 0;
  // The keyboard focus arrived on (or left) a cover of ours.
  virtual void KeyboardFocus(Cover* on, bool focused) {}
};

class Client {
 public:
  // Connects to the compositor named by WAYLAND_DISPLAY and learns its globals and outputs.
  // nullptr with the reason when there is none.
  static std::unique_ptr<Client> Connect(std::string* why);
  ~Client();

  int Fd() const;
  // Reads what the compositor sent (the fd is readable) and handles it. False once the
  // connection broke.
  bool Dispatch();
  // Handles events already read, then sends what is buffered. False once the connection broke.
  bool Flush();
  // Sends everything and waits until the compositor has handled it.
  bool Roundtrip();
  // Why the connection broke (a protocol error names the interface), for messages.
  std::string Error() const;

  bool HasLayerShell() const { return layerShell_ != nullptr; }
  bool HasInputInhibitor() const { return inhibitManager_ != nullptr; }
  bool HasSessionLock() const { return lockManager_ != nullptr; }
  const std::vector<std::unique_ptr<Output>>& Outputs() const { return outputs_; }

  // Makes one cover per output (on the overlay layer, or as lock surfaces when `lock` and
  // the session was locked) and waits for their first configure. The covers are in the
  // order of Outputs().
  std::vector<Cover*> MakeCovers();
  const std::vector<std::unique_ptr<Cover>>& Covers() const { return covers_; }
  void DestroyCovers();

  // Takes the compositor's input inhibitor: no other client gets input while it is held.
  bool InhibitInput();
  // Locks the session (ext-session-lock); true once the compositor confirmed the lock.
  // The covers made after it are the lock's surfaces.
  bool LockSession();
  bool SessionLocked() const { return locked_; }
  // Gives input, or the session, back.
  void ReleaseInput();

  void SetInputSink(InputSink* s) { sink_ = s; }
  // Hides the pointer over the covers, or shows the cursor theme's arrow there.
  void SetCursorHidden(bool hidden);

  // Private to the core (the listeners of the C interface reach them).
  void Global(std::uint32_t name, const char* interface, std::uint32_t version);
  void GlobalRemove(std::uint32_t name);
  // An output's description is complete: one that came while the covers are up gets one.
  void OutputReady(Output* o);
  void SeatCapabilities(std::uint32_t caps);
  void Keymap(int fd, std::uint32_t size);
  void KeyEvent(std::uint32_t key, bool down);
  void Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                 std::uint32_t group);
  void KeyboardEnter(void* surface);
  void KeyboardLeave(void* surface);
  void PointerEnter(std::uint32_t serial, void* surface, double x, double y);
  void PointerLeave(void* surface);
  void PointerMotion(double x, double y);
  void PointerButton(std::uint32_t button, bool down);
  Cover* CoverOf(void* surface) const;
  void* LayerShell() const { return layerShell_; }
  void* compositor = nullptr;  // wl_compositor*
  void* shm = nullptr;         // wl_shm*
  void* display = nullptr;     // wl_display*
  bool lockAnswered = false;
  bool locked_ = false;
  void* lock = nullptr;  // ext_session_lock_v1*

 private:
  Client() = default;
  void* registry_ = nullptr;
  void* layerShell_ = nullptr;
  void* inhibitManager_ = nullptr;
  void* inhibitor_ = nullptr;
  void* lockManager_ = nullptr;
  void* seat_ = nullptr;
  void* keyboard_ = nullptr;
  void* pointer_ = nullptr;
  struct Xkb;
  std::unique_ptr<Xkb> xkb_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<std::unique_ptr<Cover>> covers_;
  bool coversUp_ = false;
  InputSink* sink_ = nullptr;
  Cover* pointerCover_ = nullptr;
  Cover* keyboardCover_ = nullptr;
  double pointerX_ = 0, pointerY_ = 0;
  std::uint32_t enterSerial_ = 0;
  bool cursorHidden_ = true;
  void* cursorTheme_ = nullptr;    // wl_cursor_theme*
  void* cursorSurface_ = nullptr;  // wl_surface*
  void ApplyCursor();
};

}  // namespace quba::wayland
