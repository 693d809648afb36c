// The password modules' own dialog: modal, on the program's display connection, over the
// program's window. It shows the user's name, one no-echo field per label, a line for
// messages, OK and Cancel (Escape cancels, Return is OK).
//
// On OK the fields' texts are taken out (the fields' own buffers are overwritten at once)
// and handed to `check`, which runs on a thread of its own while the dialog keeps serving
// the program's loop; `check` gives back the messages to show and whether the dialog is
// done. Not done: the messages are shown, the fields cleared, and the user may try again
// or cancel. When $QUBA_MESSAGE_LOG names a file, the messages shown are appended to it.
#pragma once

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

// True when `check` said done, false when the user cancelled or no dialog could be shown
// (no display, not loaded by quba).
bool RunPasswordDialog(std::uintptr_t owner, const std::string& title, const std::string& user,
                       const std::vector<std::string>& labels, const TCheck& check);

}  // namespace quba::password
