/*
 * Turns text into 32-bit integers and back, changes ASCII letter case and draws pseudo-random
 * numbers. StrToInt and StrToIntDef share ParseInt and differ only on failure: one throws, the
 * other returns its fallback. Random's only state is RandSeed, which Randomize overwrites and each
 * draw advances, so equal seeds give equal sequences.
 */
#include "framework/sysutils.h"

#include <sys/time.h>

#include <cctype>
#include <climits>

namespace quba {

namespace {

bool ParseInt(const std::string& s, int& out) {
  std::size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  if (i >= n) return false;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches a sign or base prefix with no digits after it, such as "-", "$" or "0x".
  if (i >= n) return false;
  unsigned long long value = 0;
  for (; i < n; ++i) {
    int c = static_cast<unsigned char>(s[i]);
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
    else return false;
    value = value * unsigned(base) + unsigned(digit);
    // Checked at each digit, so value fits 32 bits before the next multiplication and the 64-bit
    // product cannot overflow.
    if (value > 0xFFFFFFFFull) return false;
  }
  if (base == 10) {
    // The negative range reaches one further: -2147483648 passes, 2147483648 does not.
    if (negative ? value > 2147483648ull : value > 2147483647ull) return false;
    out = negative ? int(-static_cast<long long>(value)) : int(value);
  } else {
    // Hexadecimal text names the 32 bits directly ($FFFFFFFF is -1).
    long long v = static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    // A minus sign negates the signed 32-bit value, so -$FFFFFFFF gives 1.
    out = int(negative ? -v : v);
  }
  return true;
}

}  // namespace

int StrToInt(const std::string& s) {
  int v = 0;
  if (!ParseInt(s, v)) throw EConvertError(FormatS("'%s' is not a valid integer value", s));
  return v;
}

int StrToIntDef(const std::string& s, int fallback) {
  int v = 0;
  return ParseInt(s, v) ? v : fallback;
}

std::string IntToStr(long long value) { return std::to_string(value); }

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::uint32_t RandSeed = 0;

std::uint32_t ClockSeed(std::uint64_t ms) {
  // SplitMix64's finaliser: every bit of the reading reaches every bit of the seed.
  std::uint64_t x = ms + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return std::uint32_t((x ^ (x >> 31)) >> 32);
}

void Randomize() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  RandSeed = ClockSeed(std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_usec / 1000));
}

std::int32_t Random(std::int32_t N) {
  // The seed moves on even when N is 0 or less, so such a call still uses up a draw. A new seed of
  // 0x80000000 with N = 10 gives 5.
  RandSeed = RandSeed * 0x08088405u + 1u;
  if (N <= 0) return 0;
  return std::int32_t((std::uint64_t(RandSeed) * std::uint32_t(N)) >> 32);
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && UpperCase(a) == UpperCase(b);
}

}  // namespace quba
