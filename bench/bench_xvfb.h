// A private Xvfb for the benchmarks that time or measure whole programs, and the
// launching and ending of those programs. QubaFolders needs QUBA_SOURCE_DIR defined.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quba::bench {

struct Server {
  pid_t pid = -1;
  std::string display;
};

// An Xvfb of one screen `size` ("640x480") at depth 24, its display number chosen by
// the server; pid -1 when it could not start.
inline Server StartServer(const std::string& size) {
  int p[2];
  if (pipe(p) != 0) return {};
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    close(p[0]);
    const std::string fd = std::to_string(p[1]);
    const std::string screen = size + "x24";
    freopen("/dev/null", "w", stderr);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-br", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(p[1]);
  char buf[32] = {};
  ssize_t n = read(p[0], buf, sizeof buf - 1);
  close(p[0]);
  if (n <= 0) return {};
  s.display = ":" + std::to_string(std::atoi(buf));
  return s;
}

// Starts argv[0] with its arguments, its output thrown away.
inline pid_t Launch(const std::vector<std::string>& argv) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(a[0], a.data());
    _exit(127);
  }
  return pid;
}

inline void End(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// quba's folders for a run of its own, under a new temporary folder (returned; the
// caller removes it): a Windows folder with the clip, settings, data, device volumes
// and a runtime folder, named in the environment the programs started from here get.
inline std::filesystem::path QubaFolders(const std::string& bench) {
  namespace fs = std::filesystem;
  const fs::path tmp = fs::temp_directory_path() / (bench + "_" + std::to_string(getpid()));
  for (const char* sub : {"win", "config", "data", "state", "run"})
    fs::create_directories(tmp / sub);
  fs::permissions(tmp / "run", fs::perms::owner_all);
  fs::copy_file(QUBA_SOURCE_DIR "/resources/Quba.avi", tmp / "win" / "Quba.avi");
  setenv("QUBA_WINDIR", (tmp / "win").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
  setenv("QUBA_MESSAGE_LOG", (tmp / "messages.log").c_str(), 1);
  setenv("QUBA_ERROR_LOG", (tmp / "errors.log").c_str(), 1);
  return tmp;
}

}  // namespace quba::bench
