// The change of a login password through the system's own setuid `passwd`, for a program
// that is not root: pam_unix cannot write the shadow file from such a program, but
// `passwd` can, and it reads its prompts from a terminal. It runs on a pseudo-terminal of
// ours with echo off, and each of its prompts is answered with the current or the new
// password; its last words are the outcome.
//
// The passwords reach `passwd` through the terminal only: never its arguments or its
// environment, which are fixed. The copies made here are wiped.
#pragma once

#include <string>

#include "system/password/pam_session.h"

namespace quba::password {

// Where the system's passwd is, when it is one that may be given a password: a regular
// file owned by root, setuid, that nobody else may write. Empty when there is none.
std::string SystemPasswdProgram();

// Changes the password of the user who runs the program by running `program` (the path
// SystemPasswdProgram gave) with no arguments. ok when it ended with status 0; the
// messages are what it said, without its prompts (its "passwd: " prefix taken off). Gives
// up, with a message, on a prompt it does not know, when it asks for the new password a
// second time (it refused the first), and after `seconds` in all.
PamOutcome ChangeWithPasswd(const std::string& program, const SecretText& OldPassword,
                            const SecretText& NewPassword, int seconds = 60);

}  // namespace quba::password
