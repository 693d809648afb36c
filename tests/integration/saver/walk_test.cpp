// The saver window with the real clip on a private 640 x 480 Xvfb: where the dancer is
// placed, the hand-over when it is placed while playing, an end that comes from inside a
// placement, the walk after a refused password, and a start without the clip.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/application.h"
#include "framework/messages.h"
#include "framework/registry/registry.h"
#include "framework/winuser.h"
#include "main/form_resources.h"
#include "globals/globals.h"
#include "saver/ssave.h"
#include "support/user_folder.h"
#include "support/xvfb.h"

using namespace quba;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 640, kH = 480;
constexpr UINT kEndMessage = WM_USER + 2;

class Walk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::StartXvfb("640x480x24"));
    Application->Initialize();
    InstallFormResourceLoader();
  }

  void SetUp() override {
    dir_ = test::MakeTempFolder("walk");
    test::UseUserFolder(dir_);
    ::setenv("QUBA_MESSAGE_LOG", (dir_ + "/messages").c_str(), 1);
    Ssave::MouseMovesToIgnore = 0;
  }
  void TearDown() override {
    // A saver left running by a test gives the system state back for the next one.
    Application->OnIdle = nullptr;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    fs::remove_all(dir_);
  }

  void WithClip() { fs::copy_file(std::string(QUBA_SOURCE_DIR) + "/resources/Quba.avi", dir_ + "/win/Quba.avi"); }

  // Serves the loop until done() or the time is up; false when it timed out.
  static bool PumpUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Application->ProcessMessages();
      if (done()) return true;
      ::usleep(2000);
    }
    return done();
  }

  // Where a placement may put the dancer.
  static void ExpectOnTheBottomEdge(const TDCAVIPlay* d) {
    const int w = d->Width(), h = d->Height();
    EXPECT_GE(d->Top(), kH - h - 14);
    EXPECT_LE(d->Top(), kH - h);
    if (d->Left() != 5) {
      EXPECT_GE(d->Left(), w);
      EXPECT_LE(d->Left(), kW - w);
    }
  }

  void SwitchPasswordOn() {
    fs::create_directories(dir_ + "/sys");
    fs::copy_file(QUBA_FAKE_PASSWORD, dir_ + "/sys/PASSWORD.CPL");
    ::setenv("QUBA_SYSDIR", (dir_ + "/sys").c_str(), 1);
    ::setenv("QUBA_FAKE_PASSWORD_CALLS", (dir_ + "/calls").c_str(), 1);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", true));
    reg.WriteInteger("ScreenSaveUsePassword", 1);
  }

  std::string dir_;
};

}  // namespace

// Every placement: hidden, moved to a new random place along the bottom, the clip playing
// frames 1 to the last once, shown again. The clip keeps the name it was opened under at
// creation, so no placement opens it again.
TEST_F(Walk, EachPlacementPutsTheDancerSomewhereElseAlongTheBottom) {
  WithClip();
  std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
  TDCAVIPlay* d = s->mp2;
  ASSERT_NE(d, nullptr);
  int opens = 0;
  d->OnOpen = [&opens](TObject*) { ++opens; };
  s->Show();
  EXPECT_EQ(d->Width(), 128);  // the clip's frame size
  EXPECT_EQ(d->Height(), 160);
  EXPECT_EQ(d->FileName(), Globals::WindowsDir + "/Quba.avi");
  int clamped = 0;
  for (int i = 0; i < 40; ++i) {
    const int before = d->Left();
    // Randomize seeds from the clock's milliseconds: two placements within one millisecond
    // (never so close in a run, where a pass of the clip lies between them) would draw the
    // same places, the second one back where the first began.
    ::usleep(2000);
    s->mp2Stop(d);
    ASSERT_EQ(s->mp2, d);
    ExpectOnTheBottomEdge(d);
    EXPECT_TRUE(d->Visible());
    EXPECT_TRUE(d->Active());
    EXPECT_EQ(d->StartFrame(), 1);
    EXPECT_EQ(d->StopFrame(), d->FrameCount() - 1);
    // A new place differs from the old one, unless a clamp put it back there.
    if (d->Left() == 5 || d->Left() == kW - d->Width()) {
      ++clamped;
    } else {
      EXPECT_NE(d->Left(), before);
    }
  }
  EXPECT_LT(clamped, 40);
  EXPECT_EQ(opens, 0);
}

// Placing while the clip plays: Play stops it first, so mp2Stop places the dancer inside
// that Play; the dancer ends up where mp2Stop put it, playing.
TEST_F(Walk, PlacingWhilePlayingHandsOverInsidePlay) {
  WithClip();
  std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
  s->Show();
  TDCAVIPlay* d = s->mp2;
  ASSERT_TRUE(d->Active());
  int stops = 0, placedAt = -1;
  d->OnStop = [&](TObject* Sender) {
    ++stops;
    s->mp2Stop(Sender);
    placedAt = d->Left();
  };
  s->FormActivate(s.get());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(d->Left(), placedAt);
  EXPECT_TRUE(d->Active());
  EXPECT_TRUE(d->Visible());
  ExpectOnTheBottomEdge(d);
}

// A key (here its stand-in $0402) handled inside a placement ends the saver and closes
// the window; the placement stops there and the dancer, stopped, is freed from the loop
// once it has returned: at its first step, inside Play's hand-over, and under the
// dancer's own end of clip.
TEST_F(Walk, AnEndInsideAPlacementClosesTheSaverUnderIt) {
  WithClip();
  enum { kFirstStep, kInsidePlay, kAtTheClipsEnd };
  for (int where : {kFirstStep, kInsidePlay, kAtTheClipsEnd}) {
    SCOPED_TRACE(where);
    const int shown = ShowCursor(1) - 1;
    ShowCursor(0);
    std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
    s->Show();
    ASSERT_TRUE(s->mp2->Active());
    bool dancerAliveAtClose = false;
    if (where == kFirstStep) {
      PostMessage(s->Handle(), kEndMessage, 0, 0);
    } else {
      // The end comes inside the placement mp2Stop makes: inside Play's hand-over, or
      // under the dancer's own end of clip.
      s->mp2->OnStop = [&](TObject* Sender) {
        PostMessage(s->Handle(), kEndMessage, 0, 0);
        s->mp2->OnStop = nullptr;  // once
        s->mp2Stop(Sender);
        dancerAliveAtClose = s->mp2 != nullptr && !s->Visible();
      };
    }
    if (where == kAtTheClipsEnd)
      ASSERT_TRUE(PumpUntil([&] { return !s->Visible(); }, 10)) << "the clip did not end";
    else
      s->FormActivate(s.get());
    EXPECT_FALSE(s->Visible());
    if (where != kFirstStep) {
      EXPECT_TRUE(dancerAliveAtClose);
    }
    Application->ProcessMessages();  // the dancer, stopped, is freed from the loop
    EXPECT_EQ(s->mp2, nullptr);
    EXPECT_FALSE(ScreenSaverRunning());
    EXPECT_FALSE(InputGrabbed());
    EXPECT_FALSE(Application->OnIdle);
    EXPECT_EQ(ShowCursor(1) - 1, shown);
    ShowCursor(0);
    // Still queued input ends nothing a second time.
    PostMessage(s->Handle(), kEndMessage, 0, 0);
    Application->ProcessMessages();
  }
}

// A refused password: the pointer hidden again, the dancer placed anew for one walk,
// after which it stands where it stopped; the next key asks again.
TEST_F(Walk, ARefusalStartsOneMoreWalkAndTheDancerThenStands) {
  WithClip();
  SwitchPasswordOn();
  ::setenv("QUBA_FAKE_PASSWORD_ANSWER", "0", 1);
  const int shown = ShowCursor(1) - 1;
  ShowCursor(0);
  std::unique_ptr<TScrn> s(MakeForm<TScrn>(nullptr));
  s->Show();
  TDCAVIPlay* d = s->mp2;
  const int before = d->Left();
  WORD key = 'Q';
  s->FormKeyDown(s.get(), key, {});
  EXPECT_TRUE(s->Visible());
  EXPECT_EQ(ShowCursor(1), shown);  // one below shown
  ShowCursor(0);
  EXPECT_TRUE(d->Active());
  EXPECT_TRUE(d->Visible());
  ExpectOnTheBottomEdge(d);
  if (d->Left() != 5 && d->Left() != kW - d->Width()) {
    EXPECT_NE(d->Left(), before);
  }
  const int walkAt = d->Left();
  ASSERT_TRUE(PumpUntil([&] { return !d->Active(); }, 10)) << "the walk did not end";
  EXPECT_EQ(d->Left(), walkAt);
  PumpUntil([] { return false; }, 0.5);
  EXPECT_FALSE(d->Active());  // it stands
  EXPECT_EQ(d->Left(), walkAt);
  s->FormKeyDown(s.get(), key, {});
  std::ifstream calls(dir_ + "/calls");
  int lines = 0;
  for (std::string line; std::getline(calls, line);) ++lines;
  EXPECT_EQ(lines, 2);
  ::unsetenv("QUBA_SYSDIR");
}

// Without the clip only the message comes: the pointer, the screen-saver flag, the grabs
// and the idle handler stay as they were, and the loop neither shows nor activates the
// window that closed while it was being created.
TEST_F(Walk, AMissingClipShowsTheMessageAndTouchesNothing) {
  const int shown = ShowCursor(1) - 1;
  ShowCursor(0);
  TScrn* s = nullptr;
  Application->CreateForm(s);
  std::ifstream messages(dir_ + "/messages");
  std::string text;
  std::getline(messages, text);
  EXPECT_EQ(text, "Quba AVI Missing. Re-install");
  EXPECT_TRUE(Application->Terminated());
  int activations = 0;
  s->OnActivate = [&](TObject*) { ++activations; };
  Application->Run();
  EXPECT_FALSE(s->Visible());
  EXPECT_FALSE(s->HandleAllocated() && IsWindowVisible(s->Handle()));
  EXPECT_EQ(activations, 0);
  EXPECT_FALSE(ScreenSaverRunning());
  EXPECT_FALSE(InputGrabbed());
  EXPECT_FALSE(Application->OnIdle);
  EXPECT_EQ(ShowCursor(1) - 1, shown);
  ShowCursor(0);
  delete s;
}
