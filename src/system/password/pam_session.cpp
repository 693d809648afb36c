#include "system/password/pam_session.h"

#include "system/password/passwd_tty.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quba::password {

std::string CurrentUserName() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
  return found->pw_name;
}

namespace {

struct Conversation {
  const std::string* user = nullptr;
  const SecretText* secret = nullptr;     // the password, or the new one when changing
  const SecretText* old = nullptr;        // the current password when changing
  int secretPrompts = 0;
  int newPrompts = 0;  // prompts answered with the new password
  int errors = 0;      // error messages of PAM's modules
  std::vector<std::string> messages;
};

bool Mentions(const char* text, std::initializer_list<const char*> words) {
  std::string lower(text ? text : "");
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const char* w : words)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// Which secret a no-echo prompt asks for. Checking: the password. Changing: a prompt that
// names the current or old password gets the old one, one that names a new one (or its
// repetition) the new one; an unnamed first prompt is the current password, later
// unnamed ones the new password.
const SecretText& SecretFor(Conversation& c, const char* prompt) {
  const int n = c.secretPrompts++;
  if (!c.old) return *c.secret;
  if (Mentions(prompt, {"current", "old"})) return *c.old;
  if (Mentions(prompt, {"new", "retype", "repeat", "again"}) || n > 0) {
    ++c.newPrompts;
    return *c.secret;
  }
  return *c.old;
}

void FreeResponses(pam_response* r, int n) {
  for (int i = 0; i < n; ++i)
    if (r[i].resp) {
      ::explicit_bzero(r[i].resp, ::strlen(r[i].resp));
      std::free(r[i].resp);
    }
  std::free(r);
}

int Converse(int n, const pam_message** msg, pam_response** resp, void* data) {
  auto& c = *static_cast<Conversation*>(data);
  if (n <= 0 || n > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* r = static_cast<pam_response*>(std::calloc(std::size_t(n), sizeof(pam_response)));
  if (!r) return PAM_BUF_ERR;
  for (int i = 0; i < n; ++i) {
    const char* text = msg[i]->msg;
    switch (msg[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        r[i].resp = ::strdup(SecretFor(c, text).str().c_str());
        break;
      case PAM_PROMPT_ECHO_ON:  // a module asking for the name
        r[i].resp = ::strdup(c.user->c_str());
        break;
      case PAM_ERROR_MSG: ++c.errors; [[fallthrough]];
      case PAM_TEXT_INFO:
        if (text && *text) c.messages.emplace_back(text);
        break;
      default:
        FreeResponses(r, n);
        return PAM_CONV_ERR;
    }
    if ((msg[i]->msg_style == PAM_PROMPT_ECHO_OFF || msg[i]->msg_style == PAM_PROMPT_ECHO_ON) &&
        !r[i].resp) {
      FreeResponses(r, n);
      return PAM_BUF_ERR;
    }
  }
  *resp = r;
  return PAM_SUCCESS;
}

template <typename Steps>
PamOutcome RunPam(const std::string& user, Conversation& c, Steps steps) {
  PamOutcome out;
  if (user.empty()) {
    out.messages.emplace_back("The user running the program is not known to the system.");
    return out;
  }
  const pam_conv conv{&Converse, &c};
  pam_handle_t* h = nullptr;
  int rc = ::pam_start(kPamService, user.c_str(), &conv, &h);
  if (rc == PAM_SUCCESS) rc = steps(h);
  out.ok = rc == PAM_SUCCESS;
  out.status = rc;
  // A module that asks again after refusing a new password says the same each time: once
  // is enough for the dialog.
  for (std::string& m : c.messages)
    if (std::find(out.messages.begin(), out.messages.end(), m) == out.messages.end())
      out.messages.push_back(std::move(m));
  if (!out.ok) out.messages.emplace_back(::pam_strerror(h, rc));
  if (h) ::pam_end(h, rc);
  return out;
}

}  // namespace

PamOutcome VerifyPassword(const std::string& user, const SecretText& password) {
  Conversation c;
  c.user = &user;
  c.secret = &password;
  return RunPam(user, c, [](pam_handle_t* h) {
    int rc = ::pam_authenticate(h, 0);
    if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(h, 0);
    return rc;
  });
}

PamOutcome ChangePassword(const std::string& user, const SecretText& OldPassword,
                          const SecretText& NewPassword) {
  Conversation c;
  c.user = &user;
  c.secret = &NewPassword;
  c.old = &OldPassword;
  PamOutcome out = RunPam(user, c, [](pam_handle_t* h) { return ::pam_chauthtok(h, 0); });
  // The stack took the current password and the new one, found nothing to say against
  // the new one, and then could not store it: pam_unix in a program that is not root,
  // which may not write the shadow file. The system's setuid passwd may.
  const bool cannotStore =
      !out.ok && out.status == PAM_AUTHTOK_ERR && c.newPrompts > 0 && c.errors == 0;
  if (!cannotStore || ::geteuid() == 0) return out;
  const std::string program = SystemPasswdProgram();
  if (program.empty()) {
    out.messages.emplace_back(
        "This program may not store the password, and the system has no passwd program that may.");
    return out;
  }
  return ChangeWithPasswd(program, OldPassword, NewPassword);
}

}  // namespace quba::password
