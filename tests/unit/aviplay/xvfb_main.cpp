// The player tests' main: a private Xvfb display for this test program (its number chosen
// by the server through -displayfd, so tests run in parallel), then the framework's
// application on it, then the tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/application.h"

namespace {

pid_t xvfb = 0;

bool StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

void StopXvfb() {
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!StartXvfb()) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  if (!quba::Application) quba::Application = new quba::TApplication(nullptr);
  quba::Application->Initialize();
  const int result = RUN_ALL_TESTS();
  StopXvfb();
  return result;
}
