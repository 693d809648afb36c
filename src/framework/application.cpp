// TApplication: the loop, idle handling and the standard error box.
#include "framework/application.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "framework/display.h"
#include "framework/graphics.h"
#include "framework/env_log.h"
#include "framework/message_queue.h"
#include "framework/paint_queue.h"
#include "system/kernel/files.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

namespace quba {

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) { detail::EnsureThreads(); }

TApplication::~TApplication() = default;

static_assert(unsigned(detail::DriverCap::kForeignWindows) == 1u << dcForeignWindows &&
              unsigned(detail::DriverCap::kAdoptWindow) == 1u << dcAdoptWindow &&
              unsigned(detail::DriverCap::kGlobalGrabs) == 1u << dcGlobalGrabs &&
              unsigned(detail::DriverCap::kExternalMessages) == 1u << dcExternalMessages &&
              unsigned(detail::DriverCap::kMonitors) == 1u << dcMonitors &&
              unsigned(detail::DriverCap::kFramedWindows) == 1u << dcFramedWindows);

void TApplication::SetDisplayNeeds(TDisplayCapabilities Needs) {
  detail::SetDisplayNeeds(unsigned(Needs.Bits()));
}

bool TApplication::DisplayHas(TDisplayCapability Capability) const {
  return (detail::Driver().Capabilities() & (1u << Capability)) != 0;
}

bool TApplication::Initialize() {
  if (detail::EnsureDisplay()) return true;
  // A driver name that names none was said when the display was tried.
  if (!detail::UnknownDriverName().empty()) return false;
  std::fprintf(stderr, "%s: cannot open display %s\n",
               ExeName().empty() ? "quba" : ExeName().c_str(),
               detail::Driver().DisplayName().c_str());
  return false;
}

std::string TApplication::ExeName() const { return kernel::executable_path(); }

namespace {

// The centre square of `s` scaled to size × size RGB pixels, each the mean of the pixels
// it covers.
std::vector<unsigned char> IconPixels(const gfx::Surface& s, int size) {
  const int side = std::min(s.width, s.height);
  const int x0 = (s.width - side) / 2, y0 = (s.height - side) / 2;
  std::vector<unsigned char> out(std::size_t(size) * std::size_t(size) * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int sx0 = x0 + x * side / size, sx1 = x0 + std::max((x + 1) * side / size, x * side / size + 1);
      const int sy0 = y0 + y * side / size, sy1 = y0 + std::max((y + 1) * side / size, y * side / size + 1);
      unsigned r = 0, g = 0, b = 0, n = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx) {
          const gfx::Pixel p = s.at(sx, sy);
          r += gfx::pixel_r(p), g += gfx::pixel_g(p), b += gfx::pixel_b(p), ++n;
        }
      unsigned char* o = &out[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 3];
      o[0] = static_cast<unsigned char>(r / n), o[1] = static_cast<unsigned char>(g / n),
      o[2] = static_cast<unsigned char>(b / n);
    }
  return out;
}

}  // namespace

void TApplication::SetWindowIdentity(const std::string& name,
                                     std::function<void(TBitmap&)> loadPicture) {
  // FLTK keeps the pointer; the name lives as long as the program.
  static std::string window_class;
  window_class = name;
  Fl_Window::default_xclass(window_class.c_str());
  FLoadIconPicture = std::move(loadPicture);
}

void TApplication::EnsureWindowIcons() {
  if (!FLoadIconPicture) return;
  const std::function<void(TBitmap&)> load = std::exchange(FLoadIconPicture, nullptr);
  TBitmap picture;
  try {
    load(picture);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quba: no window icons: %s\n", e.what());
    return;
  }
  const gfx::Surface* s = picture.Surface();
  if (!s || s->width <= 0 || s->height <= 0) return;
  // FLTK turns the icons into the property it gives each window it makes.
  std::vector<std::vector<unsigned char>> pixels;
  pixels.reserve(3);
  std::vector<std::unique_ptr<Fl_RGB_Image>> images;
  const Fl_RGB_Image* list[3];
  for (int size : {16, 32, 48}) {
    pixels.push_back(IconPixels(*s, size));
    images.push_back(std::make_unique<Fl_RGB_Image>(pixels.back().data(), size, size, 3));
    list[images.size() - 1] = images.back().get();
  }
  Fl_Window::default_icons(list, 3);
}

namespace {
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// While the idle handler keeps the loop spinning, how often the display is asked for events.
constexpr std::int64_t kSpinPollNs = 1000000;
}  // namespace

bool TApplication::Step(bool pollDisplay) {
  if (!pollDisplay) {
    // Posted messages and paints only; the caller asks the display at most every kSpinPollNs.
  } else if (detail::ToolkitDisplay()) {
    if (Fl::ready()) {
      detail::OwnWaitScope scope;
      Fl::wait(0.0);
      return true;
    }
  } else {
    // Without a display FLTK draws on, only timeouts and watched files (the wake-up pipe, a
    // driver's own connection) can be pending; FLTK's readiness test needs its display,
    // so just serve them without waiting.
    detail::OwnWaitScope scope;
    Fl::wait(0.0);
  }
  if (detail::DispatchOnePosted()) return true;
  if (detail::PaintInvalid()) return true;
  return false;
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
  if (detail::DisplayOpen()) {
    if (Fl::damage()) Fl::flush();
    detail::Driver().Flush();
  }
}

void TApplication::Idle() {
  ++FIdleCount;
  bool done = true;
  if (OnIdle) {
    try {
      detail::IdlePostScope posting;  // what OnIdle posts is dispatched before any wait
      OnIdle(this, done);
    } catch (const std::exception& e) {
      HandleException(this, e);
    } catch (...) {
      HandleException(this);
    }
  }
  if (detail::DisplayOpen() && Fl::damage()) Fl::flush();
  FSpinning = done && !FTerminated && detail::HasPostedMessages();
  if (done && !FTerminated && !FSpinning) {
    ++FWaitCount;
    // What the driver has buffered goes out before the loop sleeps.
    if (detail::DisplayOpen()) detail::Driver().Flush();
    detail::OwnWaitScope scope;
    Fl::wait(1e20);
  }
}

void TApplication::HandleMessage() {
  bool poll = true;
  if (FSpinning) {
    const std::int64_t now = SteadyNs();
    poll = now - FLastPoll >= kSpinPollNs;
    if (poll) FLastPoll = now;
  }
  if (!Step(poll)) Idle();
}

void TApplication::Run() {
  // A main form that closed during its creation has terminated the loop already: it is
  // neither shown nor activated.
  if (!FMainForm || FTerminated) return;
  if (FShowMainForm && !FMainForm->Visible()) FMainForm->SetVisible(true);
  while (!FTerminated) HandleMessage();
}

void TApplication::Terminate() {
  FTerminated = true;
  detail::WakeLoop();
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
  if (OnException) {
    OnException(Sender, E);
    return;
  }
  ShowException(E);
}

void TApplication::HandleException(TObject* Sender) {
  try {
    throw;
  } catch (const std::exception& e) {
    HandleException(Sender, e);
  } catch (...) {
    HandleException(Sender, Exception("Unknown exception"));
  }
}

void TApplication::ShowException(const std::exception& E) { ShowException(std::string(E.what())); }

void TApplication::ShowException(const std::string& Message) {
  std::string text = Message;
  if (!text.empty() && text.back() != '.') text += '.';
  if (OnShowException) OnShowException(text);
  if (detail::AppendToLogFromEnv("QUBA_ERROR_LOG", text)) return;
  if (!detail::ToolkitDisplay()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  detail::CallbackScope scope;
  EnsureWindowIcons();
  fl_message_title(FTitle.c_str());
  fl_alert("%s", text.c_str());
}

namespace detail {
bool AppendToLogFromEnv(const char* variable, const std::string& text) {
  const char* path = std::getenv(variable);
  if (!path || !*path) return false;
  const kernel::FileStatus written = kernel::append_file(path, text + '\n');
  // The box stays away as asked; the text still reaches someone.
  if (!written) std::fprintf(stderr, "%s (cannot write to %s: %s)\n", text.c_str(), path, written.reason.c_str());
  return true;
}
}  // namespace detail

void SafeCall(TObject* Sender, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Application->HandleException(Sender, e);
  } catch (...) {
    Application->HandleException(Sender);
  }
}

TApplication* Application = new TApplication(nullptr);

}  // namespace quba
