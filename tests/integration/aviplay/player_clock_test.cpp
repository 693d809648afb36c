// The player's playback clock on a real control: the frames it paints, when OnStop comes
// and on which thread, a Play from inside OnStop, and that no tick outlives Stop or the
// control.
#include <atomic>
#include <random>

#include "support/player_fixture.h"
#include "system/mmtimer/mmtimer.h"

namespace quba::test {
namespace {

constexpr std::uint32_t kKey = 0x00FF00;  // the backdrop colour of the test clips

class PlayerClock : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TPictureForm(nullptr);
    player = new TTestPlayer(form);
    player->SetParent(form);
    player->SetBounds(48, 56, 8, 8);
    player->OnStart = [this](TObject*) { events.push_back("start"); };
    player->OnStop = [this](TObject*) {
      events.push_back("stop");
      stop_thread = std::this_thread::get_id();
    };
    form->Show();
    Pump();
  }
  void TearDown() override { delete form; }

  // A clip of n numbered frames; one frame lasts scale / rate seconds.
  std::string Clip(int n, std::uint32_t scale, std::uint32_t rate) {
    std::string path = dir.File("clip" + std::to_string(n) + "_" + std::to_string(rate) + ".avi");
    write_tiny_avi(path, numbered_clip(n, 8, 8, kKey, scale, rate));
    return path;
  }
  // The frame on the screen: the colour of the block in the middle tells it.
  int ShownFrame() {
    const COLORREF c = player->Shown(4, 4);
    for (int i = 0; i < 16; ++i)
      if (c == RGB(BYTE(tiny_mark(i) >> 16), BYTE(tiny_mark(i) >> 8), BYTE(tiny_mark(i))))
        return i;
    return -1;
  }

  TempDir dir;
  TPictureForm* form = nullptr;
  TTestPlayer* player = nullptr;
  std::vector<std::string> events;
  std::thread::id stop_thread;
};

TEST_F(PlayerClock, FramePeriodIsOneFrameToTheNearestMillisecond) {
  struct Case { std::uint32_t scale, rate; DWORD period; };
  for (const Case& k : {Case{1, 15, 67}, Case{1, 30, 33}, Case{2, 25, 80}}) {
    player->SetFileName(Clip(3, k.scale, k.rate));
    player->Play(0, 2, 0);
    EXPECT_EQ(player->FFramePeriod, k.period) << k.scale << "/" << k.rate;
    EXPECT_NE(player->FTimerID, 0u);
    player->Stop();
  }
}

TEST_F(PlayerClock, AClipWithoutARatePlaysButNeverAdvances) {
  player->SetFileName(Clip(3, 1, 0));
  ASSERT_TRUE(player->Opened());
  player->Play(0, 2, 1);
  EXPECT_TRUE(player->Active());
  EXPECT_EQ(player->FTimerID, 0u) << "no timer takes a period of -1";
  player->Stop();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
}

// Ticks driven by hand (the clip's period is ten minutes, so the real timer never fires):
// each tick's frame message is dispatched and the frame on the screen read back.
TEST_F(PlayerClock, PaintsTheFramesOfEachPassInOrderAndStopsOnePeriodAfterTheLast) {
  struct Case {
    WORD from, to;
    std::int32_t count;
    std::vector<int> shown;  // frame on the screen after each tick until OnStop
  };
  const Case cases[] = {
      {1, 5, 2, {2, 3, 4, 5, 1, 2, 3, 4, 5}},
      {0, 3, 1, {1, 2, 3}},
      {2, 2, 3, {2, 2}},  // every tick an end of range; ends at the third
      {5, 2, 2, {5}},
  };
  player->SetFileName(Clip(8, 600, 1));
  for (const Case& k : cases) {
    events.clear();
    player->Play(k.from, k.to, k.count);
    ASSERT_TRUE(player->Active());
    std::vector<int> shown;
    for (std::size_t tick = 0; tick < k.shown.size(); ++tick) {
      player->Tick();
      Pump();
      shown.push_back(ShownFrame());
      ASSERT_EQ(events, std::vector<std::string>{"start"}) << "OnStop came early";
    }
    EXPECT_EQ(shown, k.shown) << "Play(" << k.from << ", " << k.to << ", " << k.count << ")";
    player->Tick();  // one period after the last frame
    Pump();
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(player->Active());
    EXPECT_EQ(player->FTimerID, 0u);
    EXPECT_EQ(player->FCurrentFrame, k.shown.back());
    EXPECT_EQ(ShownFrame(), k.shown.back()) << "the final repaint shows the last frame";
  }
}

// A paint that takes longer than a period: the ticks meanwhile post no frame, so frames
// are skipped rather than queued, and the playback still ends on time.
TEST_F(PlayerClock, TicksDuringAPaintSkipFramesButKeepTime) {
  player->SetFileName(Clip(8, 600, 1));
  player->Play(0, 4, 1);
  player->Tick();
  Pump();
  ASSERT_EQ(ShownFrame(), 1);
  player->FBusy = true;  // as while DrawFrame runs
  player->Tick();
  player->Tick();
  player->FBusy = false;
  Pump();
  EXPECT_EQ(ShownFrame(), 1) << "no frame message was queued for 2 and 3";
  EXPECT_EQ(player->FCurrentFrame, 3);
  player->Tick();
  Pump();
  EXPECT_EQ(ShownFrame(), 4);
  player->Tick();
  Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"})) << "T - F + 1 ticks after Play";
}

TEST_F(PlayerClock, EndlessPlaybackNeverStopsByItself) {
  player->SetFileName(Clip(8, 600, 1));
  for (std::int32_t count : {0, -1}) {
    player->Play(1, 3, count);
    for (int tick = 0; tick < 40; ++tick) player->Tick();
    Pump();
    EXPECT_TRUE(player->Active()) << count;
    player->Stop();
  }
}

TEST_F(PlayerClock, LoweringStopFrameBelowThePositionEndsThePassAtTheNextTick) {
  player->SetFileName(Clip(8, 600, 1));
  player->Play(0, 7, 1);
  player->Tick();
  player->Tick();
  player->Tick();  // at 3
  player->SetStopFrame(1);
  player->Tick();
  Pump();
  EXPECT_FALSE(player->Active());
  EXPECT_EQ(player->FCurrentFrame, 3);
}

TEST_F(PlayerClock, HandOversOfAStoppedOrReplacedPlaybackAreIgnored) {
  player->SetFileName(Clip(8, 600, 1));
  // The end of the first playback is queued, then a new playback replaces it.
  player->Play(0, 1, 1);
  player->Tick();
  player->Tick();  // ends: its end message is queued, not yet handled
  player->Play(0, 5, 1);
  events.clear();
  Pump();
  EXPECT_TRUE(player->Active()) << "the old end must not stop the new playback";
  EXPECT_TRUE(events.empty());
  // Stopped directly while its end is queued: OnStop fires once, not twice.
  for (int i = 0; i < 6; ++i) player->Tick();
  player->Stop();
  Pump();
  EXPECT_EQ(events, std::vector<std::string>{"stop"});
}

TEST_F(PlayerClock, StoppingFiresOnStopOnceAndOnlyWhenPlaying) {
  player->SetFileName(Clip(3, 600, 1));
  player->Stop();
  EXPECT_TRUE(events.empty());
  player->Play(0, 2, 0);
  player->SetActive(false);
  player->Stop();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(player->FTimerID, 0u);
}

TEST_F(PlayerClock, PlayWithoutAFileDoesNothing) {
  player->Play(0, 5, 1);
  EXPECT_FALSE(player->Active());
  EXPECT_EQ(player->FTimerID, 0u);
  EXPECT_TRUE(events.empty());
}

TEST_F(PlayerClock, OnStopArrivesOnTheGuiThreadOnePassAfterPlay) {
  player->SetFileName(Clip(6, 1, 100));  // 10 ms a frame
  const auto started = std::chrono::steady_clock::now();
  player->Play(0, 5, 1);
  ASSERT_TRUE(PumpUntil([&] { return !player->Active(); }));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(stop_thread, std::this_thread::get_id());
  EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
  // T - F + 1 = 6 periods; the clock never runs early.
  EXPECT_GE(took, std::chrono::milliseconds(55));
  EXPECT_EQ(player->FCurrentFrame, 5);
}

// The saver's way: its OnStop handler plays again at once.
TEST_F(PlayerClock, PlayFromInsideOnStopLeavesExactlyOneClock) {
  player->SetFileName(Clip(6, 1, 100));
  std::vector<UINT> inner_timers;
  int replays = 3;
  player->OnStop = [&](TObject*) {
    events.push_back("stop");
    if (replays-- > 0) {
      player->Play(0, 2, 1);
      inner_timers.push_back(player->FTimerID);
    }
  };
  // At the end of a pass: each replay's clock is the only one.
  player->Play(0, 2, 1);
  ASSERT_TRUE(PumpUntil([&] { return replays < 0 && !player->Active(); }));
  ASSERT_EQ(inner_timers.size(), 3u);
  for (UINT id : inner_timers) EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM) << "dead";

  // Play on a playing control whose OnStop plays: the outer call replaces the inner clock.
  replays = 1;
  inner_timers.clear();
  events.clear();
  player->Play(0, 5, 0);
  player->Play(0, 5, 0);
  ASSERT_EQ(inner_timers.size(), 1u);
  EXPECT_TRUE(player->Active());
  EXPECT_NE(player->FTimerID, 0u);
  EXPECT_NE(player->FTimerID, inner_timers[0]);
  EXPECT_EQ(timeKillEvent(inner_timers[0]), MMSYSERR_INVALPARAM) << "the inner clock is dead";
  EXPECT_EQ(events, (std::vector<std::string>{"start", "stop", "start", "start"}));
  player->OnStop = nullptr;
  player->Stop();
}

TEST_F(PlayerClock, DestroyingAPlayingControlWhoseOnStopPlaysAgainStartsNoClock) {
  player->SetFileName(Clip(6, 600, 1));
  int stops = 0;
  UINT clock = 1;
  player->OnStop = [&](TObject*) {
    ++stops;
    player->Play(0, 2, 1);
    clock = player->FTimerID;
  };
  player->Play(0, 5, 0);
  delete player;
  player = nullptr;
  EXPECT_EQ(stops, 1) << "OnStop still fires for the running playback";
  EXPECT_EQ(clock, 0u) << "but a control on its way out starts no clock";
}

// Run under ThreadSanitizer and AddressSanitizer builds too: a tick that ran after Stop
// or after the control was freed shows up there as a race or a use after free.
TEST_F(PlayerClock, StoppingOrDestroyingWhilePlayingLeavesNoTickRunning) {
  const std::string fast = Clip(4, 1, 1000);  // 1 ms a frame
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    auto* p = new TTestPlayer(form);
    p->SetParent(form);
    p->SetFileName(fast);
    p->OnStop = [p](TObject*) { p->Play(0, 1, 1); };  // keeps replaying, as the saver does
    p->Play(0, 3, (round % 3) == 0 ? 0 : 1);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::microseconds(random() % 4000);
    while (std::chrono::steady_clock::now() < until) Pump();
    if (round % 2) {
      p->OnStop = nullptr;
      p->Stop();
      EXPECT_EQ(p->FTimerID, 0u);
      const std::int32_t frame = p->FCurrentFrame;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(p->FCurrentFrame, frame) << "a tick ran after Stop";
    }
    delete p;  // while playing (even rounds) or stopped
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    Pump();  // messages queued for the dead window go nowhere
  }
}

}  // namespace
}  // namespace quba::test
