/*
 * Forks a child that becomes Xvfb and reads the display number it picks back through a pipe. That
 * number goes into gDisplay and DISPLAY, while gPid keeps the child for Stop to end and reap at
 * normal exit. gTried makes the first attempt final, even a failed one.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quba::test {

namespace {
pid_t gPid = 0;
std::string gDisplay;
bool gTried = false;

void Stop() {
  if (gPid > 0) {
    kill(gPid, SIGTERM);
    waitpid(gPid, nullptr, 0);
    gPid = 0;
  }
}
}  // namespace

bool StartXvfb(const std::string& screen) {
  if (gTried) return !gDisplay.empty();
  gTried = true;
  if (const char* kind = std::getenv("QUBA_TEST_KIND"); kind && std::string(kind) == "unit") {
    std::fprintf(stderr, "a unit test has no display: a test that needs one lives under tests/integration\n");
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The server goes with the test process, however that ends, and keeps no pipe of the
    // test's open (a runner waiting for the test's output would wait for it too).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come; parent pid 1 reveals
    // that.
    if (getppid() == 1) _exit(127);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != fds[1]) close(fd);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While this write end stayed open, the read below could never see end of file, and a child that
  // exits without reporting would hang the test.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // No digits arrived, for example because exec failed; the child is reaped and gDisplay stays
  // empty.
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return false;
  }
  gPid = pid;
  // A reply of "99" and a newline gives ":99".
  gDisplay = ":" + number;
  setenv("DISPLAY", gDisplay.c_str(), 1);
  std::atexit(Stop);
  return true;
}

std::string XvfbDisplay() { return gDisplay; }

}  // namespace quba::test
