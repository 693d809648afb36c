/*
 * Turns the command line into two independent answers: a mode from the start of one string, and a
 * host window from a scan of the whole argument list. Neither keeps state. A malformed window id
 * leaves as EConvertError, while an absent one is an empty optional.
 */
#include "main/saver_mode.h"

#include <cerrno>
#include <cstdlib>

#include "framework/sysutils.h"

namespace quba {

std::uint8_t ParseSaverMode(const std::string& first) {
  const std::string first2 = first.substr(0, 2);
  const std::string first1 = first.substr(0, 1);
  std::uint8_t mode = 3;
  // Three groups, tested one after the other; a later group's match would win.
  if (first2 == "/A" || first2 == "-A" || first1 == "A") mode = 0;
  if (first2 == "/P" || first2 == "-P" || first1 == "P") mode = 1;
  if (first2 == "/C" || first2 == "-C" || first1 == "C" || first.empty()) mode = 2;
  return mode;
}

namespace {

// A window id: 0x... hex or decimal, above 0 and within 32 bits.
std::uint32_t WindowId(const std::string& text) {
  // A bare "0x" is not taken as hex, so its 'x' fails the decimal check below.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const std::string allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // Ten digits at most, leading zeros included, keep strtoull from overflowing; signs and spaces,
  // which it would accept, are refused here.
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of(allowed) != std::string::npos)
    throw EConvertError(FormatS("'%s' is not a valid integer value", text));
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  // Ten digits can still exceed 32 bits: 4294967296 is refused, 4294967295 passes.
  if (v == 0 || v > 0xFFFFFFFFull)
    throw EConvertError(FormatS("'%s' is not a valid integer value", text));
  return std::uint32_t(v);
}

// "--name" and "-name" alike.
bool IsOption(const std::string& arg, const char* name) {
  const std::string n = name;
  return arg == "-" + n || arg == "--" + n;
}

}  // namespace

std::optional<TSaverHost> FindSaverHost(const std::vector<std::string>& args, const char* XScreenSaverWindow) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (IsOption(args[i], "window-id")) {
      if (i + 1 >= args.size()) throw EConvertError(FormatS("'%s' is not a valid integer value", std::string()));
      return TSaverHost{WindowId(args[i + 1]), false};
    }
  }
  // Runs only after the whole list held no window-id, so that option wins even when it follows
  // root.
  for (const std::string& a : args)
    if (IsOption(a, "root") && XScreenSaverWindow && *XScreenSaverWindow)
      return TSaverHost{WindowId(XScreenSaverWindow), true};
  return std::nullopt;
}

}  // namespace quba
