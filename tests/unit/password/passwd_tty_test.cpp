// The change through a password program on a terminal, against small programs of the
// test's own that talk as passwd does (the real passwd with a real user: the end-to-end
// case password_change_system).
#include "system/password/passwd_tty.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../kernel/temp_dir.h"

namespace quba::password {
namespace {

struct Case {
  const char* name;
  const char* script;  // the body of a bash script; it reads the answers from its terminal
  bool ok;
  std::vector<std::string> messages;
};

// The answers it expects: the current password "old-one", the new one "n3w-one" twice.
const Case kCases[] = {
    {"changed",
     "echo 'Changing password for someone.'\n"
     "read -r -p 'Current password: ' a; echo\n"
     "read -r -p 'New password: ' b; echo\n"
     "read -r -p 'Retype new password: ' c; echo\n"
     "[ \"$a/$b/$c\" = old-one/n3w-one/n3w-one ] || { echo \"passwd: wrong answers\"; exit 3; }\n"
     "echo 'passwd: password updated successfully'\n",
     true,
     {"password updated successfully"}},
    {"current refused",
     "read -r -p 'Current password: ' a; echo\n"
     "sleep 0.2; echo 'passwd: Authentication token manipulation error'\n"
     "echo 'passwd: password unchanged'; exit 10\n",
     false,
     {"Authentication token manipulation error"}},
    {"new refused, asked again",
     "read -r -p 'Current password: ' a; echo\n"
     "for i in 1 2 3; do read -r -p 'New password: ' b; echo; read -r -p 'Retype new password: ' "
     "c; echo\n"
     "  echo 'BAD PASSWORD: it is too simplistic/systematic'; done; exit 10\n",
     false,
     {"BAD PASSWORD: it is too simplistic/systematic"}},
    {"unknown prompt",
     "read -r -p 'Enter the PIN of your card: ' a; echo; exit 0\n",
     false,
     {"The password program asked what this dialog cannot answer: Enter the PIN of your card:"}},
    {"terminal closed, hang-up ignored",
     "trap '' HUP; read -r -p 'Current password: ' a; echo; exec sleep 30 0<&- 1>&- 2>&-\n",
     false,
     {"The password was not changed."}},
    {"no answer in time",
     "read -r -p 'Current password: ' a; echo; sleep 30\n",
     false,
     {"The password program did not finish in time."}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PasswdTty : public ::testing::TestWithParam<Case> {};

TEST_P(PasswdTty, AnswersPromptsAndReportsTheOutcome) {
  const Case& c = GetParam();
  testing::TempDir dir;
  const std::string program = dir / "passwd";
  std::ofstream(program) << "#!/bin/bash\n" << c.script;
  ::chmod(program.c_str(), 0755);
  const std::string old = "old-one", neu = "n3w-one";
  const PamOutcome out = ChangeWithPasswd(program, SecretText(old.data(), old.size()),
                                          SecretText(neu.data(), neu.size()), 3);
  EXPECT_EQ(out.ok, c.ok);
  EXPECT_EQ(out.messages, c.messages);
  // The terminal does not echo: what was typed never comes back among the words shown.
  for (const std::string& m : out.messages) {
    EXPECT_EQ(m.find(old), std::string::npos) << m;
    EXPECT_EQ(m.find(neu), std::string::npos) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, PasswdTty, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(PasswdTty, OnlyARootOwnedSetuidProgramIsTrusted) {
  // This system's passwd is one; a program anybody could write would be given passwords.
  const std::string found = SystemPasswdProgram();
  struct stat st {};
  if (found.empty()) GTEST_SKIP() << "no passwd on this system";
  ASSERT_EQ(::stat(found.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_TRUE(st.st_mode & S_ISUID);
  EXPECT_FALSE(st.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace
}  // namespace quba::password
