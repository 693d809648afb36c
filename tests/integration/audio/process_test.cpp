// The audio layer across processes: volumes set by one program are read by the next, and
// a program that ends while sound plays ends cleanly.
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <sys/wait.h>

#include "support/audio_capture.h"

extern char** environ;

namespace quba {
namespace {

using audio_test::CaptureDir;

// Runs the child program with this process's environment; its exit status, or -1.
int run_child(const char* mode) {
  const std::string exe = std::string(QUBA_BINARY_DIR) + "/tests/integration/audio/audio_child";
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(mode), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(AudioProcesses, VolumesPersistAcrossPrograms) {
  CaptureDir capture;
  ASSERT_EQ(run_child("set-volumes"), 0);
  DWORD v = 0;
  ASSERT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(0), &v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, 0x61006100u);
  ASSERT_EQ(auxGetVolume(AUX_CDAUDIO, &v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, 0x00FF00FFu);
  // A change while both run is seen at the next read.
  ASSERT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(0), 0), MMSYSERR_NOERROR);
  ASSERT_EQ(run_child("set-volumes"), 0);
  ASSERT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(0), &v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, 0x61006100u);
}

TEST(AudioProcesses, ProgramEndStopsPlayingSoundCleanly) {
  CaptureDir capture;
  ::setenv("SDL_DISKAUDIOFILE", (capture.dir() + "/child.raw").c_str(), 1);
  ::unsetenv("SDL_DISKAUDIODELAY");  // real-time pace: ten seconds would be far from done
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_child("play-and-exit"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "the program did not wait for its sound";
}

// Once the sound output is open, SIGTERM still ends the program at once (the sound
// library must not take the signal over).
TEST(AudioProcesses, SigtermEndsAProgramWithItsOutputOpen) {
  CaptureDir capture;
  const std::string exe = std::string(QUBA_BINARY_DIR) + "/tests/integration/audio/audio_child";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("open-and-wait"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  char word[8] = {};
  ASSERT_GT(::read(fds[0], word, sizeof word - 1), 0) << "the child never opened the output";
  ::close(fds[0]);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) ::usleep(10000);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "SIGTERM did not end the program within 5 s";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace
}  // namespace quba
