#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "system/kernel/files.h"
#include "system/kernel/kernel.h"
#include "system/kernel/program_module.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace quba;
using quba::testing::TempDir;

namespace {

void touch(const std::string& path, const std::string& content = "x") {
  std::ofstream(path) << content;
}

// Sets or clears an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

std::string windows_dir() {
  char buf[MAX_PATH + 1] = {};
  const UINT n = GetWindowsDirectoryA(buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string("<failed>");
}

}  // namespace

TEST(Directories, WindowsDirectoryFollowsEnvironmentAndIsCreated) {
  TempDir t;
  {
    EnvVar w("QUBA_WINDIR", (t / "win/dir/").c_str());
    EXPECT_EQ(windows_dir(), t / "win/dir");  // no trailing separator
    EXPECT_TRUE(fs::is_directory(t / "win/dir"));
  }
  {
    EnvVar w("QUBA_WINDIR", nullptr);
    EnvVar d("XDG_DATA_HOME", (t / "data").c_str());
    EXPECT_EQ(windows_dir(), t / "data/quba");
    EXPECT_TRUE(fs::is_directory(t / "data/quba"));
  }
  {
    // A relative XDG_DATA_HOME is not a valid base folder: HOME's default applies.
    EnvVar w("QUBA_WINDIR", nullptr);
    EnvVar d("XDG_DATA_HOME", "relative/data");
    EnvVar h("HOME", (t / "home").c_str());
    EXPECT_EQ(windows_dir(), t / "home/.local/share/quba");
  }
}

TEST(Directories, ShortBufferGetsTheSizeNeeded) {
  TempDir t;
  EnvVar w("QUBA_WINDIR", t.path().c_str());
  char small[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), t.path().size() + 1);
  EXPECT_EQ(small[0], 'z');
  char exact[512];
  EXPECT_EQ(GetWindowsDirectoryA(exact, UINT(t.path().size() + 1)), t.path().size());
}

TEST(Directories, SystemDirectoryFromEnvironmentOrBesideTheExecutable) {
  char buf[MAX_PATH];
  {
    EnvVar s("QUBA_SYSDIR", "/opt/quba/sys");
    ASSERT_GT(GetSystemDirectoryA(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "/opt/quba/sys");
  }
  EnvVar s("QUBA_SYSDIR", nullptr);
  ASSERT_GT(GetSystemDirectoryA(buf, sizeof buf), 0u);
  // <prefix>/bin/program -> <prefix>/lib/quba/system
  const fs::path exe = kernel::executable_path();
  EXPECT_EQ(std::string(buf), (exe.parent_path().parent_path() / "lib/quba/system").string());
}

TEST(Files, LastComponentFallsBackToCaseInsensitiveMatch) {
  TempDir t;
  fs::create_directory(t / "Sub");
  touch(t / "Sub/Quba.avi", "clip");
  EXPECT_EQ(kernel::resolve_path(t / "Sub/quba.avi"), t / "Sub/Quba.avi");
  EXPECT_EQ(kernel::resolve_path(t / "Sub/QUBA.AVI"), t / "Sub/Quba.avi");
  EXPECT_TRUE(kernel::file_exists(t / "Sub/quba.AVI"));
  // Only the last component: folders must be written as they are.
  EXPECT_FALSE(kernel::resolve_path(t / "sub/Quba.avi"));
  EXPECT_FALSE(kernel::file_exists(t / "Sub/quba.av"));
  // A folder is not a file.
  EXPECT_FALSE(kernel::file_exists(t / "sub"));

  const auto got = kernel::read_file(t / "Sub/quba.avi", kernel::kNoSizeLimit);
  ASSERT_TRUE(got) << got.status.reason;
  EXPECT_EQ(*got, "clip");
}

TEST(Files, ExactNameWinsAndCreateUsesTheExactName) {
  TempDir t;
  touch(t / "TMP.MID", "upper");
  touch(t / "tmp.mid", "lower");
  EXPECT_EQ(kernel::resolve_path(t / "tmp.mid"), t / "tmp.mid");
  EXPECT_EQ(kernel::resolve_path(t / "Tmp.mid"), t / "TMP.MID");  // first by byte order

  ASSERT_TRUE(kernel::replace_file(t / "New.txt", ""));
  EXPECT_TRUE(fs::exists(t / "New.txt"));

  EXPECT_TRUE(DeleteFileA((t / "new.TXT").c_str()));
  EXPECT_FALSE(fs::exists(t / "New.txt"));
  EXPECT_FALSE(DeleteFileA((t / "New.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, JoinPath) {
  EXPECT_EQ(kernel::join_path("/a", "b"), "/a/b");
  EXPECT_EQ(kernel::join_path("/a/", "/b"), "/a/b");
  EXPECT_EQ(kernel::join_path("", "b"), "/b");
}

namespace {

// Runs `body` in a child process; the child reports one byte on the pipe and then
// waits to be killed when `stay` is set.
struct Child {
  pid_t pid = -1;
  int from_child = -1;
  Child(pid_t p, int fd) : pid(p), from_child(fd) {}
  Child(const Child&) = delete;
  Child(Child&& o) noexcept : pid(o.pid), from_child(o.from_child) { o.pid = -1, o.from_child = -1; }
  ~Child() {  // never leave a holder behind, also when a test fails early
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (from_child >= 0) ::close(from_child);
  }
};

Child spawn_holder(const char* name) {
  int p[2];
  if (::pipe(p) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    HANDLE h = CreateSemaphoreA(nullptr, 0, 1, name);
    const char report = h == nullptr ? 'n' : (GetLastError() == ERROR_ALREADY_EXISTS ? 'e' : 'c');
    (void)!::write(p[1], &report, 1);
    while (true) ::pause();
  }
  ::close(p[1]);
  return Child{pid, p[0]};
}

char report_of(const Child& c) {
  char r = '?';
  EXPECT_EQ(::read(c.from_child, &r, 1), 1);
  return r;
}

void kill9(Child& c) {
  ::kill(c.pid, SIGKILL);
  ::waitpid(c.pid, nullptr, 0);
  c.pid = -1;
}

}  // namespace

TEST(Semaphore, OneHolderAcrossProcessesAndGoneAfterKill) {
  TempDir t;
  EnvVar r("XDG_RUNTIME_DIR", t.path().c_str());
  Child first = spawn_holder("SimpleSaverSemaphore");
  EXPECT_EQ(report_of(first), 'c');  // created

  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "SimpleSaverSemaphore");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(h));

  // Another name is another semaphore.
  HANDLE other = CreateSemaphoreA(nullptr, 0, 1, "OtherSemaphore");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(other);

  kill9(first);
  h = CreateSemaphoreA(nullptr, 0, 1, "SimpleSaverSemaphore");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // vanished with its killed holder
  CloseHandle(h);
}

TEST(Semaphore, LivesWhileAnyHandleIsOpen) {
  TempDir t;
  EnvVar r("XDG_RUNTIME_DIR", t.path().c_str());
  Child first = spawn_holder("S");
  ASSERT_EQ(report_of(first), 'c');
  Child second = spawn_holder("S");
  ASSERT_EQ(report_of(second), 'e');
  kill9(first);
  // The second holder still keeps it.
  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "S");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  kill9(second);
  h = CreateSemaphoreA(nullptr, 0, 1, "S");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // In one process too, a second handle finds it existing.
  HANDLE again = CreateSemaphoreA(nullptr, 0, 1, "S");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(again);
  CloseHandle(h);
  EXPECT_FALSE(CloseHandle(h));  // a closed handle is no handle
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Semaphore, NamesStayInsideTheFolder) {
  TempDir t;
  EnvVar r("XDG_RUNTIME_DIR", (t / "run").c_str());
  fs::create_directory(t / "run");
  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "../Global\\escape");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(fs::exists(t / "run/.._Global_escape"));
  EXPECT_FALSE(fs::exists(t / "Global"));
  CloseHandle(h);
}

TEST(Semaphore, PrivateFallbackFolderMustBeOursAndClosed) {
  TempDir t;
  EnvVar r("XDG_RUNTIME_DIR", nullptr);
  EnvVar tmp("TMPDIR", t.path().c_str());
  const std::string dir = t / ("quba-" + std::to_string(::getuid()));

  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "SimpleSaverSemaphore");
  ASSERT_NE(h, nullptr);
  CloseHandle(h);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Opened up for others (as someone who pre-created it might leave it): refused.
  ::chmod(dir.c_str(), 0777);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "SimpleSaverSemaphore"), nullptr);
  // A link in its place: refused too.
  fs::remove_all(dir);
  fs::create_directory(t / "elsewhere");
  ::chmod((t / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(t / "elsewhere", dir);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "SimpleSaverSemaphore"), nullptr);
}

// A runtime folder others may write to (a shared folder named by XDG_RUNTIME_DIR) is
// not used: the private fallback is, so a lock someone holds there changes nothing.
TEST(Semaphore, SharedRuntimeFolderIsNotUsed) {
  TempDir t;
  const std::string shared = t / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  EnvVar tmp("TMPDIR", t.path().c_str());
  {
    EnvVar r("XDG_RUNTIME_DIR", shared.c_str());
    // What another user could do there: hold a shared lock on the lock file.
    const int held = ::open((shared + "/SimpleSaverSemaphore").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "SimpleSaverSemaphore");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(t / ("quba-" + std::to_string(::getuid())) + "/SimpleSaverSemaphore"));
    CloseHandle(h);
    ::close(held);
  }
  // A folder that is not ours is not used either (here: a file in its place).
  touch(t / "notdir");
  EnvVar r("XDG_RUNTIME_DIR", (t / "notdir").c_str());
  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "Second");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(fs::exists(t / ("quba-" + std::to_string(::getuid())) + "/Second"));
  CloseHandle(h);
}

// A guard or lock file held for good by another process makes the call fail after a
// bounded wait (the program then runs unprotected); it never hangs.
TEST(Semaphore, LockHeldForeverIsWaitedForOnlyBriefly) {
  TempDir t;
  EnvVar r("XDG_RUNTIME_DIR", t.path().c_str());
  for (const char* file : {"S.guard", "S"}) {
    SCOPED_TRACE(file);
    const int held = ::open((t / file).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "S");
      ::_exit(h == nullptr ? 0 : 1);
    }
    // The child answers within a few seconds or is taken as hanging.
    int status = -1;
    for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    if (status == -1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "CreateSemaphoreA waited without a bound";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "expected no handle";
    }
    ::close(held);
  }
  // Released, the semaphore is made as usual.
  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "S");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);
}

// The program's own modules: a program of the build finds them in the build's lib/quba;
// a missing module or entry says which.
TEST(ProgramModule, FoundWhereTheBuildPutsThemAndMissingOnesSaySo) {
  std::string error;
  auto fn = reinterpret_cast<int (*)()>(kernel::program_module_symbol("quba-test-module.so", "quba_test_answer", error));
  ASSERT_NE(fn, nullptr) << error;
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(kernel::program_module_symbol("quba-test-module.so", "no_such_entry", error), nullptr);
  EXPECT_NE(error.find("has no no_such_entry"), std::string::npos) << error;
  EXPECT_EQ(kernel::program_module_symbol("quba-no-such-module.so", "quba_test_answer", error), nullptr);
  EXPECT_NE(error.find("quba-no-such-module.so is missing"), std::string::npos) << error;
}

TEST(Library, LoadsByPathWithCaseFallbackAndFindsEntryPoints) {
  TempDir t;
  fs::copy_file(QUBA_TEST_MODULE, t / "TEST.DLL");
  HMODULE m = LoadLibraryA((t / "test.dll").c_str());
  ASSERT_NE(m, nullptr);
  auto fn = reinterpret_cast<int (*)()>(GetProcAddress(m, "quba_test_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(GetProcAddress(m, "PwdChangePasswordA"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(m));

  EXPECT_EQ(LoadLibraryA((t / "MPR.DLL").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A file that is not a module.
  touch(t / "junk.dll", "not a shared object");
  EXPECT_EQ(LoadLibraryA((t / "junk.dll").c_str()), nullptr);
}
