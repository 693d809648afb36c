// The module "MPR.DLL": the change of the screen saver's password.
//
//   DWORD PwdChangePasswordA(LPCSTR key, HWND parent, DWORD reserved1, DWORD reserved2)
//
// Asks the program, in its prompt over `parent` (module_host.h), for the current
// password, the new one and the new one again, and runs PAM's password change (service
// "quba") for the user. Returns 0 when the password was changed, 1 when the user
// cancelled or no prompt could be shown. The
// key name (the program passes "SCRSAVE") and the reserved values play no part: there is
// one password, the user's.
#include <cstdint>

#include "system/password/host_prompt.h"
#include "system/password/pam_session.h"

using namespace quba::password;

extern "C" __attribute__((visibility("default"))) std::uint32_t PwdChangePasswordA(
    const char* /*key*/, std::uintptr_t parent, std::uint32_t /*reserved1*/, std::uint32_t /*reserved2*/) {
  const std::string user = CurrentUserName();
  const bool changed =
      AskHost(parent, "Change password", user, {"Old password:", "New password:", "Repeat new:"},
              [&](std::vector<SecretText>& fields) {
                if (fields[1].str() != fields[2].str())
                  return CheckResult{false, {"The new passwords do not match."}};
                PamOutcome out = ChangePassword(user, fields[0], fields[1]);
                return CheckResult{out.ok, std::move(out.messages)};
              });
  return changed ? 0 : 1;
}
