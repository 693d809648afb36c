// The PAM side of the password modules: the check and the change of the current user's
// password through the PAM service "quba".
//
// The typed texts are handed to PAM through the conversation only; they are never logged
// or stored, and the copies made here are wiped when they go (SecretText). PAM's messages
// (errors and information its modules send) come back for the prompt to show. PAM's own
// delay after a failure is kept: the calls here block for it, so they run on a thread of
// their own while the prompt stays responsive.
#pragma once

#include <string>
#include <vector>

#include "system/base/secret_text.h"

namespace quba::password {

inline constexpr const char* kPamService = "quba";

using quba::SecretText;

struct PamOutcome {
  bool ok = false;
  std::vector<std::string> messages;  // from PAM's modules, then PAM's text of a failure
  int status = 0;                     // PAM's result (PAM_SUCCESS, ...)
};

// The name of the user who runs the program; empty when the system does not know it.
std::string CurrentUserName();

// pam_authenticate then pam_acct_mgmt: ok only when both succeed (an expired account or
// password, a PAM error, a service PAM cannot start, all refuse).
PamOutcome VerifyPassword(const std::string& user, const SecretText& password);

// pam_chauthtok. Prompts for the current password get OldPassword, prompts for a new one
// (and its repetition) NewPassword. Where the stack accepts both but cannot store the new
// one because the program is not root (pam_unix and the shadow file), the change is made
// again through the system's setuid passwd (passwd_tty.h), whose outcome is the result.
PamOutcome ChangePassword(const std::string& user, const SecretText& OldPassword,
                          const SecretText& NewPassword);

}  // namespace quba::password
