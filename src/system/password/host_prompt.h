// The modules' side of the program's prompt (module_host.h): the request in C++ terms.
// The program shows the user's name, one no-echo field per label, a line for messages, OK
// and Cancel; each OK hands the typed texts to `check`, on a thread of the program's while
// the prompt stays, and `check` gives back the messages to show and whether it is done.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/password/pam_session.h"

namespace quba::password {

struct CheckResult {
  bool done = false;
  std::vector<std::string> messages;
};
using TCheck = std::function<CheckResult(std::vector<SecretText>& fields)>;

// True when `check` said done, false when the user cancelled or no prompt could be shown
// (no display, not loaded by quba).
bool AskHost(std::uintptr_t owner, const std::string& title, const std::string& user,
             const std::vector<std::string>& labels, const TCheck& check);

}  // namespace quba::password
