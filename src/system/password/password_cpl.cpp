// The module "PASSWORD.CPL": the screen saver's password check.
//
//   BOOL VerifyScreenSavePwd(HWND owner)
//
// Asks the program for the password in its prompt over `owner` (module_host.h) and
// checks what is typed with PAM (service "quba": authentication, then the account).
// Returns 1 when PAM accepted, 0 when the user cancelled, when no prompt can be shown, or
// for any failure of PAM; a wrong password shows PAM's message and the user may try again.
#include <cstdint>

#include "system/password/host_prompt.h"
#include "system/password/pam_session.h"

using namespace quba::password;

extern "C" __attribute__((visibility("default"))) std::int32_t VerifyScreenSavePwd(std::uintptr_t owner) {
  const std::string user = CurrentUserName();
  const bool accepted = AskHost(owner, "Screen saver password", user, {"Password:"},
                                [&](std::vector<SecretText>& fields) {
                                  PamOutcome out = VerifyPassword(user, fields[0]);
                                  return CheckResult{out.ok, std::move(out.messages)};
                                });
  return accepted ? 1 : 0;
}
