// The class library's exceptions and the string helpers that produce their texts.
// An exception that leaves an event handler is caught by the application's dispatcher
// and shown in the standard error box; its message is the text the user sees.
#pragma once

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
