// Private to the framework: the logs that stand in for message boxes in tests and
// unattended runs.
#pragma once

#include <string>

namespace quba::detail {

// Appends text and a newline to the file named by the environment variable; false when
// the variable is unset or empty (then nothing is written). A log that cannot be written
// gets the text on stderr instead, with the reason.
bool AppendToLogFromEnv(const char* variable, const std::string& text);

}  // namespace quba::detail
