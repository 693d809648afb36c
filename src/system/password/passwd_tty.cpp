#include "system/password/passwd_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quba::password {

namespace {

// What passwd writes is kept up to this size; more is a program that is not passwd.
constexpr std::size_t kMaxOutput = 64 * 1024;

long long NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool Contains(const std::string& lower, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// The lines passwd wrote, for the dialog: not its prompts, not its greeting, not the
// repetition of the failure.
std::vector<std::string> Messages(const std::string& out, const std::vector<std::string>& prompts) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = Trim(out.substr(at, end - at));
    at = end + 1;
    for (const std::string& p : prompts) {
      // A prompt and what follows it on its line (the terminal's line end after the answer).
      if (line.rfind(p, 0) == 0) line = Trim(line.substr(p.size()));
    }
    if (line.rfind("passwd: ", 0) == 0) line = line.substr(8);
    const std::string lower = Lower(line);
    if (line.empty() || lower.rfind("changing password for", 0) == 0 ||
        lower == "password unchanged")
      continue;
    lines.push_back(line);
  }
  return lines;
}

// Writes the whole of `text` and a line end to the terminal.
bool Answer(int fd, const SecretText& text) {
  SecretText line(text.str().c_str(), text.str().size() + 1);
  const_cast<char*>(line.str().data())[text.str().size()] = '\n';
  std::size_t done = 0;
  const std::string& bytes = line.str();
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

std::string SystemPasswdProgram() {
  for (const char* path : {"/usr/bin/passwd", "/bin/passwd"}) {
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != 0 || !(st.st_mode & S_ISUID) || (st.st_mode & (S_IWGRP | S_IWOTH))) continue;
    return path;
  }
  return {};
}

PamOutcome ChangeWithPasswd(const std::string& program, const SecretText& OldPassword,
                            const SecretText& NewPassword, int seconds) {
  PamOutcome out;
  // Everything the child needs is made before the fork: after it, a program with threads
  // may only make async-signal-safe calls.
  const std::string name = "passwd";
  std::vector<char*> argv{const_cast<char*>(name.c_str()), nullptr};
  std::vector<char*> envp{const_cast<char*>("LC_ALL=C"),
                          const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
  termios tio{};
  ::cfmakeraw(&tio);
  // A terminal as a person's, without echo: what is written to it never comes back.
  tio.c_iflag = ICRNL;
  tio.c_oflag = OPOST | ONLCR;
  tio.c_lflag = ICANON | ISIG;
  tio.c_cflag = CS8 | CREAD;
  ::cfsetispeed(&tio, B38400);
  ::cfsetospeed(&tio, B38400);
  winsize ws{24, 80, 0, 0};

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &tio, &ws);
  if (pid < 0) {
    out.messages.emplace_back(std::string("The password program cannot be started: ") +
                              ::strerror(errno));
    return out;
  }
  if (pid == 0) {
    ::close_range(3, ~0U, 0);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);

  std::string text;          // all passwd wrote (with echo off: never a password)
  std::size_t answered = 0;  // text up to here holds no prompt still to answer
  std::vector<std::string> prompts;
  int newAnswers = 0;
  std::string problem;
  const long long deadline = NowMs() + seconds * 1000LL;
  bool ended = false;
  while (!ended && problem.empty()) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      problem = "The password program did not finish in time.";
      break;
    }
    pollfd p{master, POLLIN, 0};
    const int r = ::poll(&p, 1, int(left < 200 ? left : 200));
    if (r < 0 && errno != EINTR) break;
    char buf[1024];
    for (;;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        if (text.size() + std::size_t(n) > kMaxOutput) {
          problem = "The password program wrote more than a password program does.";
          break;
        }
        text.append(buf, std::size_t(n));
        continue;
      }
      // EIO: the other side of the terminal is closed, the program has ended.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) ended = true;
      break;
    }
    ::explicit_bzero(buf, sizeof buf);
    // A prompt is the unfinished last line ending in a colon, once nothing more follows.
    if (ended) continue;
    const std::size_t lastEnd = text.rfind('\n');
    const std::size_t lineStart = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    const std::string line = Trim(text.substr(lineStart > answered ? lineStart : answered));
    if (line.empty() || line.back() != ':') continue;
    const std::string lower = Lower(line);
    answered = text.size();
    prompts.push_back(line);
    if (Contains(lower, {"current", "old"})) {
      if (!Answer(master, OldPassword)) problem = "The password program stopped reading.";
    } else if (Contains(lower, {"new", "retype", "again", "repeat"})) {
      // Asked again after both: the first new password was refused, and would be again.
      if (++newAnswers > 2) break;
      if (!Answer(master, NewPassword)) problem = "The password program stopped reading.";
    } else {
      problem = "The password program asked what this dialog cannot answer: " + line;
    }
  }

  int status = 0;
  bool reaped = false;
  ::close(master);
  // Its terminal closed, passwd ends at once; one that does not is ended (its real user is
  // ours, so it may be).
  for (const long long until = NowMs() + 2000; ended && NowMs() < until; ::usleep(10000)) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) reaped = true;
    if (r != 0 && !(r < 0 && errno == EINTR)) break;
  }
  if (!reaped) {
    ended = false;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  out.ok = problem.empty() && ended && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.messages = Messages(text, prompts);
  if (!problem.empty()) out.messages.push_back(problem);
  if (!out.ok && out.messages.empty()) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
      out.messages.emplace_back("The password program cannot be run.");
    else
      out.messages.emplace_back("The password was not changed.");
  }
  ::explicit_bzero(text.data(), text.size());
  return out;
}

}  // namespace quba::password
