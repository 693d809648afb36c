// Private to the framework: the GUI thread's queue of posted messages and the wake-up of
// its loop.
#pragma once

namespace quba::detail {

bool HasPostedMessages();
// Dispatches one posted message; false when the queue was empty.
bool DispatchOnePosted();
// Wakes the GUI thread's loop (any thread).
void WakeLoop();

// The GUI thread is the first thread that uses the framework's windows or messages: each
// piece of that state calls NoteGuiThread when it is first used.
void NoteGuiThread();
bool IsGuiThread();

// Called by our loop around its own Fl::wait, so the wake-up handler knows whether it runs
// inside our loop (then the loop dispatches) or inside a modal loop of someone else's (then
// the handler dispatches posted messages and paints itself).
struct OwnWaitScope {
  OwnWaitScope();
  ~OwnWaitScope();
  bool saved;
};
// While the loop runs the idle handler: messages the GUI thread posts meanwhile need no
// wake-up, since the loop looks at the queue before it would wait.
struct IdlePostScope {
  IdlePostScope();
  ~IdlePostScope();
  bool saved;
};
// Inside a callback from FLTK (a click, a timeout): any Fl::wait reached from here is not
// our loop's.
struct CallbackScope {
  CallbackScope();
  ~CallbackScope();
  bool saved;
};

}  // namespace quba::detail
