// Termination signals into the loop through a self-pipe: the handler writes the signal's
// number (async-signal-safe, from whichever thread the signal reached), FLTK watches the
// read end and the GUI thread reads it in its loop.
#include "framework/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <vector>

#include "framework/application.h"
#include "framework/display_driver.h"
#include "framework/fltk_peer.h"
#include "framework/message_queue.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

namespace quba {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int gPipe[2] = {-1, -1};
int gFirstSignal = 0;
int gPending = 0;  // read before any handler was set
TTerminationEvent gHandler;

void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  // A full pipe already holds a request: this one adds nothing.
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

// Hides every shown window that is no form, so that a modal loop showing one returns.
void HideDialogs() {
  std::vector<Fl_Window*> dialogs;
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (!w->parent() && !dynamic_cast<detail::QubaWindow*>(w)) dialogs.push_back(w);
  for (Fl_Window* w : dialogs) w->hide();
}

void Deliver(int sig) {
  if (!gFirstSignal) gFirstSignal = sig;
  if (gHandler) {
    TTerminationEvent handler = gHandler;  // the handler may replace itself
    SafeCall(Application, [&] { handler(sig); });
  } else {
    if (!gPending) gPending = sig;
    Application->Terminate();
  }
  HideDialogs();
  detail::WakeLoop();
}

void OnReadable(int fd, void*) {
  unsigned char bytes[16];
  const ssize_t n = ::read(fd, bytes, sizeof bytes);
  detail::CallbackScope scope;
  for (ssize_t i = 0; i < n; ++i) Deliver(bytes[i]);
}

}  // namespace

void CatchTerminationSignals() {
  if (gPipe[0] >= 0) return;
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return;  // the signals keep their default action: they end the process
  }
  Fl::add_fd(gPipe[0], FL_READ, OnReadable, nullptr);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

void SetTerminationHandler(TTerminationEvent Handler) {
  gHandler = std::move(Handler);
  if (gHandler && gPending) {
    const int sig = gPending;
    gPending = 0;
    Deliver(sig);
  }
}

void SetDisplayLostHandler(std::function<void()> Handler) {
  detail::Driver().state.displayLost = std::move(Handler);
}

namespace detail {
void DisplayLost() {
  if (const std::function<void()>& lost = Driver().state.displayLost) {
    try {
      lost();
    } catch (...) {
      // The process ends either way.
    }
  }
  std::_Exit(1);
}
}  // namespace detail

int TerminationSignal() { return gFirstSignal; }

void EndAsSignalled() {
  if (!gFirstSignal) return;
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(gFirstSignal, &sa, nullptr);
  ::raise(gFirstSignal);
}

}  // namespace quba
