// The file layer on a real folder: which file the case rule picks among several, what
// the reader refuses (without ever blocking on a FIFO), the size cap, mkdir -p, and
// atomic replacement, also through symbolic links that must stay links.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/kernel/files.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace quba;
using kernel::FileErrc;
using Folder = quba::testing::TempDir;

namespace {

void put(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

std::string content_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const std::string& dir) {
  auto names = kernel::list_folder(dir);
  EXPECT_TRUE(names) << names.status.reason;
  return names ? *names : std::vector<std::string>{};
}

// Folders replace_file reported as flushed.
std::vector<std::string>& synced() {
  static std::vector<std::string> folders;
  return folders;
}
void note_sync(const std::string& folder) { synced().push_back(folder); }

}  // namespace

TEST(FileLayer, CaseRulePicksTheSmallestMatchingName) {
  Folder f;
  // Created in an order that is not byte order, so folder order cannot decide.
  for (const char* name : {"quba.AVI", "Quba.avi", "QUBA.avi", "other.avi"}) put(f / name, name);
  struct Case {
    const char* asked;
    kernel::NameMatch match;
    const char* read;  // content read, "" when nothing opens
  } cases[] = {
      {"Quba.avi", kernel::NameMatch::any_case, "Quba.avi"},  // the exact name wins
      {"quba.AVI", kernel::NameMatch::any_case, "quba.AVI"},
      {"qUbA.aVi", kernel::NameMatch::any_case, "QUBA.avi"},  // "QUBA" < "Quba" < "quba"
      {"QUBA.AVI", kernel::NameMatch::any_case, "QUBA.avi"},
      {"qUbA.aVi", kernel::NameMatch::exact, ""},
      {"quba.av", kernel::NameMatch::any_case, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    auto got = kernel::read_file(f / c.asked, kernel::kNoSizeLimit, c.match);
    if (*c.read) {
      ASSERT_TRUE(got) << got.status.reason;
      EXPECT_EQ(*got, c.read);
    } else {
      EXPECT_EQ(got.status.code, FileErrc::not_found);
    }
  }
  EXPECT_EQ(kernel::resolve_path(f / "QUBA.AVI"), f / "QUBA.avi");
  EXPECT_EQ(names_in(f.path()), (std::vector<std::string>{"QUBA.avi", "Quba.avi", "other.avi", "quba.AVI"}));
}

TEST(FileLayer, ReaderRefusesAnythingButARegularFileWithoutBlocking) {
  Folder f;
  ASSERT_EQ(::mkfifo((f / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", f / "zero");
  fs::create_symlink(f / "fifo", f / "to-fifo");
  fs::create_directory(f / "folder");
  struct Case {
    const char* name;
    FileErrc code;
    const char* reason;
  } cases[] = {
      {"fifo", FileErrc::not_regular, "not a regular file (a FIFO)"},
      {"to-fifo", FileErrc::not_regular, "not a regular file (a FIFO)"},
      {"zero", FileErrc::not_regular, "not a regular file (a character device)"},
      {"folder", FileErrc::not_regular, "not a regular file (a folder)"},
      {"missing", FileErrc::not_found, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = f / c.name;
    auto opening = std::async(std::launch::async, [path] { return kernel::read_file(path, 1 << 20); });
    if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Blocked on the FIFO: give it a writer so the test can end, and fail.
      const int w = ::open((f / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      ADD_FAILURE() << "opening blocked";
    }
    auto got = opening.get();
    EXPECT_FALSE(got);
    EXPECT_EQ(got.status.code, c.code);
    EXPECT_EQ(got.status.reason, c.reason);
  }
}

TEST(FileLayer, SizeCapIsAppliedAtOpenAndWhileReading) {
  Folder f;
  put(f / "ten", "0123456789");
  EXPECT_EQ(*kernel::read_file(f / "ten", 10), "0123456789");
  auto over = kernel::read_file(f / "ten", 9);
  EXPECT_EQ(over.status.code, FileErrc::too_large);
  EXPECT_EQ(over.status.reason, "the file is larger than 9 bytes");
  // A sparse 64 MiB + 1 file costs no disk and no memory to refuse.
  { std::ofstream(f / "big"); }
  fs::resize_file(f / "big", 64ull * 1024 * 1024 + 1);
  EXPECT_EQ(kernel::read_file(f / "big", 64ull * 1024 * 1024).status.reason, "the file is larger than 64 MiB");

  // A file that grows past the cap after it was opened is refused too.
  put(f / "growing", "12345");
  auto file = kernel::InputFile::open(f / "growing", 10);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 5u);
  EXPECT_EQ(file->stamp(), kernel::file_stamp(f / "growing"));
  std::ofstream(f / "growing", std::ios::app) << "6789abcdef";
  EXPECT_EQ(file->read_all().status.code, FileErrc::too_large);
  char bytes[3] = {};
  EXPECT_TRUE(file->read_at(4, bytes, 3));
  EXPECT_EQ(std::string(bytes, 3), "567");
}

// Writing in place: create empties a regular file and refuses anything else without
// waiting; append adds to a file or a device, and fails at once on a FIFO nobody reads.
TEST(FileLayer, WritingInPlaceNeverBlocks) {
  Folder f;
  put(f / "old", "old content");
  ASSERT_EQ(::mkfifo((f / "fifo").c_str(), 0600), 0);
  fs::create_directory(f / "folder");
  {
    auto out = kernel::OutputFile::create(f / "old");
    ASSERT_TRUE(out) << out.status.reason;
    EXPECT_TRUE(out->write("new"));
    EXPECT_TRUE(out->close());
  }
  EXPECT_EQ(content_of(f / "old"), "new");
  EXPECT_TRUE(kernel::append_file(f / "old", "+more"));
  EXPECT_TRUE(kernel::append_file(f / "created", "line\n"));
  EXPECT_EQ(content_of(f / "old"), "new+more");
  EXPECT_EQ(content_of(f / "created"), "line\n");
  EXPECT_TRUE(kernel::append_file("/dev/null", "thrown away"));

  struct Case {
    const char* what;
    std::function<kernel::FileStatus()> call;
    FileErrc code;
    const char* reason;
  } cases[] = {
      {"create on a FIFO", [&] { return kernel::OutputFile::create(f / "fifo").status; },
       FileErrc::not_regular, "not a regular file (a FIFO)"},
      {"create on a device", [&] { return kernel::OutputFile::create("/dev/null").status; },
       FileErrc::not_regular, "not a regular file (a character device)"},
      {"create on a folder", [&] { return kernel::OutputFile::create(f / "folder").status; },
       FileErrc::failed, "Is a directory"},
      {"create in a missing folder", [&] { return kernel::OutputFile::create(f / "none/x").status; },
       FileErrc::not_found, "No such file or directory"},
      {"append to a FIFO nobody reads", [&] { return kernel::append_file(f / "fifo", "x"); },
       FileErrc::not_regular, "nobody reads the FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto call = std::async(std::launch::async, c.call);
    if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Blocked on the FIFO: give it a reader so the test can end, and fail.
      const int r = ::open((f / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
      ADD_FAILURE() << "blocked";
      call.wait();
      if (r >= 0) ::close(r);
    }
    const kernel::FileStatus got = call.get();
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.reason, c.reason);
  }
  EXPECT_EQ(content_of(f / "old"), "new+more");
}

TEST(FileLayer, MakeDirectoriesCreatesEveryMissingParent) {
  Folder f;
  const std::string deep = f / "a/b/c";
  EXPECT_TRUE(kernel::make_directories(deep, 0700));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(fs::status(f / "a").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(kernel::make_directories(deep));  // already there
  put(f / "file", "x");
  auto blocked = kernel::make_directories(f / "file/sub");
  EXPECT_FALSE(blocked);
  EXPECT_EQ(blocked.sys_error, ENOTDIR);
  EXPECT_EQ(kernel::make_directories(f / "file").sys_error, ENOTDIR);
}

TEST(FileLayer, ReplaceIsAtomicAndWritesThroughLinks) {
  Folder f;
  fs::create_directories(f / "home");
  fs::create_directories(f / "dotfiles/sub");
  put(f / "dotfiles/sub/user.reg", "old");
  fs::permissions(f / "dotfiles/sub/user.reg", fs::perms(0640));
  // home/user.reg -> ../dotfiles/link.reg -> sub/user.reg (relative, two hops)
  fs::create_symlink("sub/user.reg", f / "dotfiles/link.reg");
  fs::create_symlink("../dotfiles/link.reg", f / "home/user.reg");
  fs::create_symlink(f / "dotfiles/new.reg", f / "home/dangling.reg");
  fs::create_symlink("loop-b", f / "home/loop-a");
  fs::create_symlink("loop-a", f / "home/loop-b");
  put(f / "dotfiles/sub/user.reg.tmp.Ab12Cd", "left by a killed writer");
  put(f / "home/plain", "old");

  kernel::set_folder_sync_observer(&note_sync);
  struct Case {
    const char* path;
    const char* written;  // the file that holds the new content
    const char* folder;   // the folder flushed
    fs::perms perms;
  } cases[] = {
      {"home/plain", "home/plain", "home", fs::perms(0644)},
      {"home/new", "home/new", "home", fs::perms(0600)},
      {"home/user.reg", "dotfiles/sub/user.reg", "dotfiles/sub", fs::perms(0640)},
      {"home/dangling.reg", "dotfiles/new.reg", "dotfiles", fs::perms(0600)},
  };
  fs::permissions(f / "home/plain", fs::perms(0644));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    synced().clear();
    EXPECT_TRUE(kernel::replace_file(f / c.path, std::string("new ") + c.path, 0600));
    EXPECT_EQ(content_of(f / c.written), std::string("new ") + c.path);
    EXPECT_EQ(fs::status(f / c.written).permissions() & fs::perms::all, c.perms);
    EXPECT_EQ(synced(), std::vector<std::string>{f / c.folder});
  }
  kernel::set_folder_sync_observer(nullptr);
  // The links are links still, into the same places.
  EXPECT_TRUE(fs::is_symlink(f / "home/user.reg"));
  EXPECT_EQ(fs::read_symlink(f / "home/user.reg"), "../dotfiles/link.reg");
  EXPECT_TRUE(fs::is_symlink(f / "dotfiles/link.reg"));
  EXPECT_TRUE(fs::is_symlink(f / "home/dangling.reg"));
  // A loop is refused and nothing is written.
  auto loop = kernel::replace_file(f / "home/loop-a", "x");
  EXPECT_EQ(loop.sys_error, ELOOP);
  // No temporary file is left anywhere; the stale one goes when asked for.
  EXPECT_EQ(names_in(f / "home"),
            (std::vector<std::string>{"dangling.reg", "loop-a", "loop-b", "new", "plain", "user.reg"}));
  kernel::remove_stale_temporaries(f / "home/user.reg");
  EXPECT_EQ(names_in(f / "dotfiles/sub"), std::vector<std::string>{"user.reg"});
  EXPECT_EQ(names_in(f / "dotfiles"), (std::vector<std::string>{"link.reg", "new.reg", "sub"}));

  // A folder that cannot take the temporary file: the old content stays.
  EXPECT_EQ(kernel::replace_file(f / "nowhere/file", "x").code, FileErrc::not_found);
}

TEST(FileLayer, LockIsExclusiveAndWaitsOnlyAsLongAsAllowed) {
  Folder f;
  const std::string path = f / "x.lock";
  auto first = kernel::FileLock::acquire(path, std::chrono::milliseconds(0));
  ASSERT_TRUE(first) << first.status.reason;
  // Another process cannot have it meanwhile.
  const pid_t child = ::fork();
  if (child == 0) {
    auto second = kernel::FileLock::acquire(path, std::chrono::milliseconds(50));
    ::_exit(second ? 1 : second.status.code == FileErrc::busy ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  first = kernel::FileLock::acquire(f / "other.lock", std::chrono::milliseconds(0));  // releases x.lock
  EXPECT_TRUE(kernel::FileLock::acquire(path, std::chrono::milliseconds(0)));
}
