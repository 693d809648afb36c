// The class library's exceptions and the string helpers that produce their texts.
// An exception that leaves an event handler is caught by the application's dispatcher
// and shown in the standard error box; its message is the text the user sees.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quba {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A conversion of text to a number failed ("'%s' is not a valid integer value").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Input or output on a file failed.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

// A registry read or write failed ("Invalid data type for '%s'" and the like).
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// A list index out of range and similar misuse of the class library's containers.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A component operation failed ("A component named %s already exists").
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// A resource that a module does not hold was asked for ("Resource %s not found").
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

// A component or form was used in a way its state does not allow.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// Decimal (optional sign) or hexadecimal ("$1F", "0x1F") text to a 32-bit integer, with
// surrounding blanks allowed; EConvertError "'%s' is not a valid integer value" otherwise
// (also on overflow).
int StrToInt(const std::string& s);
int StrToIntDef(const std::string& s, int fallback);
std::string IntToStr(long long value);
// ASCII letter case, as the platform's UpperCase/LowerCase do.
std::string UpperCase(std::string s);
std::string LowerCase(std::string s);
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// The program's one pseudo-random generator, a linear congruential generator over the
// 32-bit RandSeed (RandSeed := RandSeed * $08088405 + 1 at every draw). Randomize re-seeds
// it from the clock; tests set RandSeed to get a known sequence. GUI thread only.
extern std::uint32_t RandSeed;
void Randomize();
// The seed Randomize takes from a clock reading of `ms` milliseconds since the epoch: a
// hash of it, so that readings a few seconds apart give unrelated draws. Seeded with the
// reading itself, the generator's first draws after seeds a fixed time apart creep by
// nearly the same step each time.
std::uint32_t ClockSeed(std::uint64_t ms);
// A draw from 0 to N - 1 (the high 32 bits of the seed times N); 0 when N is 0 or less.
std::int32_t Random(std::int32_t N);

// Replaces each "%s" in `pattern`, in order, with the next argument.
template <typename... Args>
std::string FormatS(std::string pattern, const Args&... args) {
  std::string out;
  const std::string values[] = {std::string(args)..., std::string()};
  std::size_t next = 0, pos = 0;
  while (true) {
    std::size_t hit = pattern.find("%s", pos);
    if (hit == std::string::npos || next >= sizeof...(Args)) {
      out.append(pattern, pos, std::string::npos);
      return out;
    }
    out.append(pattern, pos, hit - pos);
    out += values[next++];
    pos = hit + 2;
  }
}

}  // namespace quba
