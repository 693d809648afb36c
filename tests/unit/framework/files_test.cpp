// The framework's file access on a real folder: a memory stream saved and loaded, what
// it refuses (a FIFO, never waited on), and the error log that cannot be written.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "framework/application.h"
#include "framework/classes.h"

using namespace quba;
namespace fs = std::filesystem;

namespace {

class FrameworkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quba-fw-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fifo_ = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The message `call` raises, run on a thread of its own so that a call blocked on the
  // FIFO fails the test (after the FIFO is given a peer to let it go) instead of hanging.
  std::string MessageOf(const std::function<void()>& call) {
    auto done = std::async(std::launch::async, [&]() -> std::string {
      try {
        call();
      } catch (const Exception& e) {
        return e.Message();
      }
      return "(nothing raised)";
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked on the FIFO";
      const int r = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK);  // a reader and a writer
      done.wait();
      if (r >= 0) ::close(r);
    }
    return done.get();
  }

  std::string dir_, fifo_;
};

TEST_F(FrameworkFiles, AMemoryStreamIsSavedAndLoadedWhole) {
  const std::string path = dir_ + "/song.mid";
  std::ofstream(path) << "a longer old content that must not survive";
  const std::string bytes("MThd\0\0\0\6", 8);
  TMemoryStream out;
  out.Write(bytes.data(), std::int64_t(bytes.size()));
  out.SaveToFile(path);
  EXPECT_EQ(fs::file_size(path), bytes.size());
  TMemoryStream in;
  in.LoadFromFile(dir_ + "/SONG.MID");  // found whatever the case of its name
  ASSERT_EQ(in.Size(), std::int64_t(bytes.size()));
  EXPECT_EQ(std::string(static_cast<const char*>(in.Memory()), bytes.size()), bytes);
  EXPECT_EQ(in.Position(), 0);
}

TEST_F(FrameworkFiles, AMemoryStreamRefusesAFifoAndAMissingFileWithoutWaiting) {
  TMemoryStream s;
  s.Write("x", 1);
  EXPECT_EQ(MessageOf([&] { s.LoadFromFile(fifo_); }),
            "Cannot open file \"" + fifo_ + "\": not a regular file (a FIFO)");
  EXPECT_EQ(s.Size(), 1) << "a failed load keeps the content";
  EXPECT_EQ(MessageOf([&] { s.LoadFromFile(dir_ + "/missing"); }),
            "Cannot open file \"" + dir_ + "/missing\": No such file or directory");
  EXPECT_EQ(MessageOf([&] { s.SaveToFile(fifo_); }), "Cannot create file " + fifo_);
  EXPECT_TRUE(fs::is_fifo(fifo_));
}

TEST_F(FrameworkFiles, AnErrorLogThatCannotBeWrittenLeavesTheTextOnStderr) {
  ::setenv("QUBA_ERROR_LOG", dir_.c_str(), 1);  // a folder: no file can be appended to
  ::testing::internal::CaptureStderr();
  Application->ShowException(std::string("Something broke"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("QUBA_ERROR_LOG");
  EXPECT_EQ(err.rfind("Something broke. (cannot write to " + dir_ + ": ", 0), 0u) << err;
}

}  // namespace
