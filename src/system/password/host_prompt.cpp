/*
 * Asks for secrets through the program's C interface: AskHost lends it the prompt's strings, and
 * Check turns the fields it hands back into a call of the caller's TCheck.
 */
#include "system/password/host_prompt.h"

#include "system/password/module_host.h"

// The program's interface; weak, so that a module loaded elsewhere finds it missing.
extern "C" int quba_host_prompt(const quba_prompt*, quba_prompt_check, void*) __attribute__((weak));
extern "C" void quba_host_reply_message(quba_prompt_reply*, const char*) __attribute__((weak));

namespace quba::password {

namespace {

struct Context {
  const TCheck* check;
};

int Check(void* context, const quba_secret* fields, size_t count, quba_prompt_reply* reply) {
  // Copies that wipe themselves; the program wipes its own.
  std::vector<SecretText> texts;
  // Room for every field up front, so that growth never moves secrets already stored.
  texts.reserve(count);
  for (size_t i = 0; i < count; ++i) texts.emplace_back(fields[i].text, fields[i].size);
  CheckResult result = (*static_cast<Context*>(context)->check)(texts);
  for (const std::string& m : result.messages) quba_host_reply_message(reply, m.c_str());
  return result.done ? 1 : 0;
}

}  // namespace

bool AskHost(std::uintptr_t owner, const std::string& title, const std::string& user,
             const std::vector<std::string>& labels, const TCheck& check) {
  // An undefined weak function has a null address; both are needed, since Check calls the second.
  if (!quba_host_prompt || !quba_host_reply_message) return false;
  std::vector<const char*> names;
  for (const std::string& l : labels) names.push_back(l.c_str());
  const quba_prompt prompt{owner, title.c_str(), user.c_str(), names.data(), names.size()};
  // Lives on this stack frame, like the names, so the pointers are good only until
  // quba_host_prompt returns.
  Context context{&check};
  return quba_host_prompt(&prompt, Check, &context) == 1;
}

}  // namespace quba::password
