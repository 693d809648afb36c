// The arithmetic of the player's playback clock, kept apart from the control so that the
// frame order can be checked on its own: the frame period from the stream's time scale
// and rate, and the rule a tick applies at the end of the frame range.
#pragma once

#include <cstdint>

namespace quba {

// a * b / c through a 64-bit intermediate, rounded to the nearest integer with halves
// away from zero; -1 when c is 0 or the result does not fit in 32 bits (the kernel's
// MulDiv).
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// What one clock tick decided.
enum class TTickOutcome {
  tkNext,     // the position advanced by one; paint it
  tkWrapped,  // the range ended and a new pass begins at the range's start (sound restarts)
  tkEnded,    // the last pass ended; the position stays where it was
};

// One tick over the counters of a playback: the end-of-range rule followed by the step.
// `current` is the position painted next, `repeats_left` the passes still to play
// (0 or below: endless). Start and stop are read as they are now, so a change while
// playing takes effect at once.
//   current < stop           -> current + 1
//   otherwise, a last pass   -> ended, current unchanged, repeats_left reaches 0
//   otherwise                -> current := start (a new pass; the sound restarts there)
TTickOutcome ClockStep(std::int32_t& current, std::int32_t& repeats_left, std::int32_t start,
                       std::int32_t stop);

}  // namespace quba
