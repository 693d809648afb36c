// The two requests a user of any GNU program may make of it before anything starts:
// its usage and its version, printed on standard output.
#pragma once

#include <string>

namespace quba {

enum class TInfoRequest { None, Help, Version };

// "--help" or "-h", "--version" or "-v" as the first parameter, exactly as given (lower
// case, as such options are written); anything else is a mode switch.
TInfoRequest ParseInfoRequest(const std::string& first);

// The usage: the command lines and the modes they select.
std::string UsageText();

// "quba <FileVersion>" and the copyright line, from the version resource of the
// executable `exe`; empty when it has none.
std::string VersionText(const std::string& exe);

}  // namespace quba
