// The multimedia timer: timeSetEvent / timeKillEvent.
//
// Every timer has its own thread, which sleeps to absolute deadlines (start + n * period on
// the steady clock), so a periodic timer does not drift however long its callbacks take.
// A tick that comes more than one whole period late is dropped rather than fired in a
// burst, so the phase is kept. The callback runs on the timer's thread.
//
// Killing: timeKillEvent may be called from any thread, also from inside the timer's own
// callback (it then returns at once and the thread ends after the callback). Called from
// any other thread it waits for a callback of that timer that is running to finish, so
// when it returns no callback of the timer runs or will run any more, also after a kill
// from inside the callback that is still returning. A timer's id is freed when its thread
// has finished; killing it then reports MMSYSERR_INVALPARAM.
#pragma once

#include <cstdint>

#include "system/base/wintypes.h"
#include "system/mm/mmresult.h"

namespace quba {

using TIMECALLBACK = void(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                          DWORD_PTR dw2);
using LPTIMECALLBACK = TIMECALLBACK*;

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;    // not supported: timeSetEvent fails
constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x0020;  // not supported: timeSetEvent fails
constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;      // always the behaviour here

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

// Delays from 1 to 1,000,000 ms; 0, or more than that (as a period of -1 gives), fails.
constexpr UINT TIME_MIN_DELAY = 1;
constexpr UINT TIME_MAX_DELAY = 1000000;

// Starts a timer; returns its id (never 0), or 0 when the delay is out of range, cb is
// null, the flags ask for an event instead of a callback, or no thread can be started.
// uResolution is accepted and ignored: every timer is as accurate as the system sleeps.
UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK cb, DWORD_PTR dwUser,
                  UINT fuEvent);
// TIMERR_NOERROR, or MMSYSERR_INVALPARAM for an id that is not a live timer.
MMRESULT timeKillEvent(UINT uTimerID);
// Milliseconds of the steady clock, wrapping at 2^32.
DWORD timeGetTime();

}  // namespace quba
