// The clock's arithmetic: frame period rounding and the end-of-range rule of one tick.
#include <cstdlib>
#include <limits>

#include "aviplay/aviplay_clock.h"

namespace quba {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t product = std::int64_t(a) * std::int64_t(b);
  std::int64_t quotient = product / c;
  const std::int64_t remainder = product % c;
  // Round half away from zero: the remainder decides when it is at least half of c.
  if (2 * std::llabs(remainder) >= std::llabs(std::int64_t(c)))
    quotient += ((product < 0) != (c < 0)) ? -1 : 1;
  if (quotient > std::numeric_limits<std::int32_t>::max() ||
      quotient < std::numeric_limits<std::int32_t>::min())
    return -1;
  return std::int32_t(quotient);
}

TTickOutcome ClockStep(std::int32_t& current, std::int32_t& repeats_left, std::int32_t start,
                       std::int32_t stop) {
  TTickOutcome outcome = TTickOutcome::tkNext;
  if (current >= stop) {
    if (repeats_left > 0) {
      --repeats_left;
      if (repeats_left == 0) return TTickOutcome::tkEnded;
    }
    // A new pass: one before the start, so the step below lands on the start itself.
    current = std::int32_t(std::uint32_t(start) - 1u);
    outcome = TTickOutcome::tkWrapped;
  }
  current = std::int32_t(std::uint32_t(current) + 1u);
  return outcome;
}

}  // namespace quba
