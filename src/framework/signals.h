// Requests from outside to end the program: SIGTERM, SIGINT and SIGHUP.
//
// Once CatchTerminationSignals has run, these signals no longer end the process where it
// stands. The signal handler only writes the signal's number into a pipe; the GUI
// thread's loop (and any modal loop of FLTK's, a message box or a module's dialog) sees
// the pipe readable and, on the GUI thread, calls the handler set with
// SetTerminationHandler, as any other event. With no handler set the application's loop
// is simply terminated. After the handler, every window still shown that is no form (a
// message box, a module's dialog) is hidden, so a modal loop waiting on one returns and
// the program can reach its end.
//
// When the loop has ended, EndAsSignalled ends the process by the same signal, so whoever
// sent it sees the program ended by it.
#pragma once

#include <functional>

namespace quba {

using TTerminationEvent = std::function<void(int Signal)>;

// Installs the handlers (once; later calls do nothing). Call it on the GUI thread.
void CatchTerminationSignals();
// The handler run on the GUI thread for each signal read (replaces any earlier one; an
// empty one terminates the application's loop). A signal that came before a handler was
// set is handed to the next one set.
void SetTerminationHandler(TTerminationEvent Handler);
// The first termination signal read, 0 while none has come.
int TerminationSignal();
// The connection to the display broke (the server went away, or it cut this client off, as
// a screen-saver daemon may when it takes its window back): nothing can be drawn or asked
// any more. The handler set here runs then (it must not use the display), and the process
// ends with status 1.
void SetDisplayLostHandler(std::function<void()> Handler);

// Ends the process by TerminationSignal() with the signal's default action; returns
// when there was none.
void EndAsSignalled();

}  // namespace quba
