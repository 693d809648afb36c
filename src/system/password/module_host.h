/* What the program that loads the password modules ("PASSWORD.CPL", "MPR.DLL") does for
 * them: plain C functions exported by the quba executable (implemented by the framework,
 * framework/module_host.cpp). A module declares them weak (or looks them up with dlsym)
 * and treats a missing one as "not loaded by quba". Call them on the program's GUI thread,
 * the thread that called into the module.
 *
 * A module holds its logic (PAM) and no window: every word it shows or reads goes through
 * the prompt below, which the program's display driver draws on the program's own
 * connection (the running saver holds the keyboard and the pointer for it, so a window of
 * any other connection would get no input).
 */
#ifndef QUBA_SYSTEM_PASSWORD_MODULE_HOST_H
#define QUBA_SYSTEM_PASSWORD_MODULE_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A text typed into a no-echo field: `size` bytes at `text`, NUL-terminated. Valid only
 * during the check it is handed to; the program wipes it when the check returns. */
typedef struct quba_secret {
  const char* text;
  size_t size;
} quba_secret;

/* What a check answers besides done or not: the messages to show (PAM's, or the module's
 * own), added one by one. The program's. */
typedef struct quba_prompt_reply quba_prompt_reply;

/* Adds one message (UTF-8, copied) to a check's reply. */
void quba_host_reply_message(quba_prompt_reply* reply, const char* text);

/* Checks what was typed: runs on a thread of the program's while its prompt stays on the
 * screen (checking may block, as PAM does for its delay after a failure). Nonzero: done,
 * the prompt closes; zero: the reply's messages are shown, the fields cleared, and the
 * user may try again or cancel. */
typedef int (*quba_prompt_check)(void* context, const quba_secret* fields, size_t count,
                                 quba_prompt_reply* reply);

/* A prompt for secrets: modal over `owner` (a window handle the program gave the module,
 * or the native window id of another program's window given on the command line; 0: the
 * screen), titled `title`, showing the user's name `user`, one no-echo field per label,
 * a line for messages, OK and Cancel. */
typedef struct quba_prompt {
  uintptr_t owner;
  const char* title;
  const char* user;
  const char* const* labels;
  size_t label_count;
} quba_prompt;

/* Shows the prompt and hands each OK to `check` (with `context`) until it says done
 * (returns 1) or the user cancels (0). 0 as well when no prompt can be shown (no
 * display). The program's loop runs meanwhile. */
int quba_host_prompt(const quba_prompt* prompt, quba_prompt_check check, void* context);

#ifdef __cplusplus
}
#endif

#endif
