// The executable's interface for the password modules it loads
// (system/password/module_host.h): their prompt, run by the display driver. The program
// links it with its symbols exported (src/main), so a module loaded into quba finds them.
#include "system/password/module_host.h"

#include <string>
#include <vector>

#include "framework/display.h"
#include "framework/window_table.h"

using namespace quba;

struct quba_prompt_reply {
  std::vector<std::string> messages;
};

extern "C" void quba_host_reply_message(quba_prompt_reply* reply, const char* text) {
  if (reply && text) reply->messages.emplace_back(text);
}

namespace {

// The native window behind a handle the program gave the module: the top-level window
// holding the program's window while it is on the screen. A handle that names no window
// of the program is taken as a native id itself (the parent window of another program
// given on the command line) when such a window exists. 0 otherwise.
detail::NativeWindow OwnerWindow(uintptr_t handle) {
  if (TWinControl* c = detail::ControlOf(detail::ResolveHandle(HWND(handle))))
    return detail::NativeWindowOf(c);
  if (handle != 0 && handle < detail::kNativeIdBound && detail::Driver().WindowExists(handle))
    return handle;
  return 0;
}

}  // namespace

extern "C" int quba_host_prompt(const quba_prompt* prompt, quba_prompt_check check, void* context) {
  if (!prompt || !check || !detail::EnsureDisplay()) return 0;
  detail::PromptRequest request;
  request.owner = OwnerWindow(prompt->owner);
  request.title = prompt->title ? prompt->title : "";
  request.user = prompt->user ? prompt->user : "";
  for (size_t i = 0; i < prompt->label_count; ++i)
    request.labels.emplace_back(prompt->labels && prompt->labels[i] ? prompt->labels[i] : "");
  const bool done = detail::Driver().RunPrompt(request, [&](std::vector<SecretText>& fields) {
    std::vector<quba_secret> secrets;
    for (const SecretText& f : fields) secrets.push_back({f.str().c_str(), f.str().size()});
    quba_prompt_reply reply;
    detail::PromptReply out;
    out.done = check(context, secrets.data(), secrets.size(), &reply) != 0;
    out.messages = std::move(reply.messages);
    return out;
  });
  return done ? 1 : 0;
}
