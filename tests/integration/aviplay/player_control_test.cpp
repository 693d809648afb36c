// The player's lifecycle: defaults, opening and closing, the frame-number setters, the
// stored form (Loaded), and the overlap hook that keeps the background fresh.
#include "support/player_fixture.h"
#include "framework/streaming.h"

namespace quba::test {
namespace {

constexpr std::uint32_t kKey = 0x00FF00;

// The player starts with no file name: SetUp writes the clip but leaves opening it to each test,
// so events is still empty when a test body begins. The form owns the player, so deleting the form
// frees both.
class PlayerControl : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TPictureForm(nullptr);
    player = Make(form);
    form->Show();
    Pump();
    clip = dir.File("clip.avi");
    // One frame lasts 600 / 1 seconds, so no real tick comes during a test and playback changes
    // only through the calls made here. With 120 frames the last valid frame number is 119.
    write_tiny_avi(clip, numbered_clip(120, 8, 8, kKey, 600, 1));
  }
  // The handlers write into events through this, and a player destroyed while playing still fires
  // OnStop. The form must therefore go here, while the fixture's members are still alive.
  void TearDown() override { delete form; }

  // Every player made here logs into the same events list, so a test with two players cannot tell
  // from it which one fired. The bounds cover x 48 to 136 and y 56 to 112, which the overlap tests
  // rely on.
  TTestPlayer* Make(TForm* owner) {
    auto* p = new TTestPlayer(owner);
    p->SetParent(owner);
    p->SetBounds(48, 56, 89, 57);
    p->OnOpen = [this](TObject*) { events.push_back("open"); };
    p->OnClose = [this](TObject*) { events.push_back("close"); };
    p->OnStart = [this](TObject*) { events.push_back("start"); };
    p->OnStop = [this](TObject*) { events.push_back("stop"); };
    return p;
  }

  TempDir dir;
  std::string clip;
  TPictureForm* form = nullptr;
  TTestPlayer* player = nullptr;
  std::vector<std::string> events;
};

TEST_F(PlayerControl, DefaultsAndWhatOpeningSets) {
  TTestPlayer fresh(nullptr);
  EXPECT_EQ(fresh.Width(), 100);
  EXPECT_EQ(fresh.Height(), 50);
  // The defaults 1 and 0 are no valid range; opening the 120-frame clip below replaces them with 0
  // and 119.
  EXPECT_EQ(fresh.StartFrame(), 1);
  EXPECT_EQ(fresh.StopFrame(), 0);
  EXPECT_TRUE(fresh.AutoSize() && fresh.Center() && fresh.Transparent() && fresh.PlaySound());
  EXPECT_FALSE(fresh.Active() || fresh.Stretch() || fresh.Opened());
  EXPECT_EQ(fresh.Repetitions(), 0);
  EXPECT_EQ(fresh.FrameCount(), 0);

  player->SetFileName(clip);
  EXPECT_TRUE(player->Opened());
  EXPECT_EQ(player->FrameCount(), 120);
  EXPECT_EQ(player->StartFrame(), 0);
  EXPECT_EQ(player->StopFrame(), 119);
  EXPECT_EQ(events, std::vector<std::string>{"open"});
  EXPECT_EQ(player->ExStyle() & WS_EX_TRANSPARENT, 0) << "see-through only until a file opens";
}

TEST_F(PlayerControl, FrameNumbersAreClampedToTheOpenClipOnly) {
  struct Case { std::int32_t set, open_want, closed_want; };
  for (const Case& k : {Case{500, 119, 500}, Case{-3, 0, -3}, Case{7, 7, 7}}) {
    // Closing first makes the setters run without a clip, where 500 and -3 are kept as given.
    player->SetFileName("");
    player->SetStopFrame(k.set);
    player->SetStartFrame(k.set);
    EXPECT_EQ(player->StopFrame(), k.closed_want);
    EXPECT_EQ(player->StartFrame(), k.closed_want);
    player->SetFileName(clip);
    // Set again because opening has just overwritten both numbers with the clip's own range. Now
    // 500 becomes 119 and -3 becomes 0, while 7 passes unchanged.
    player->SetStopFrame(k.set);
    player->SetStartFrame(k.set);
    EXPECT_EQ(player->StopFrame(), k.open_want) << k.set;
    EXPECT_EQ(player->StartFrame(), k.open_want) << k.set;
  }
}

TEST_F(PlayerControl, FileNameChangesPassThroughClosed) {
  player->SetFileName(clip);
  events.clear();
  player->SetFileName(clip);
  EXPECT_TRUE(events.empty()) << "the same name does nothing";

  // Another name, while playing: the old clip stops and closes, the new one opens and
  // plays over its whole length with the old Repetitions.
  const std::string other = dir.File("other.avi");
  write_tiny_avi(other, numbered_clip(10, 8, 8, kKey, 600, 1));
  player->SetRepetitions(2);
  player->SetActive(true);
  // Drops the "start" of the first playback, so the list below holds only what the change of name
  // causes.
  events.clear();
  player->SetFileName(other);
  EXPECT_EQ(events, (std::vector<std::string>{"stop", "close", "open", "start"}));
  EXPECT_TRUE(player->Active());
  // The range follows the new clip: 10 frames end at 9, and the old 119 is not carried over.
  EXPECT_EQ(player->StopFrame(), 9);

  events.clear();
  player->SetFileName("");
  EXPECT_EQ(events, (std::vector<std::string>{"stop", "close"}));
  EXPECT_FALSE(player->Opened());
  EXPECT_EQ(player->FrameCount(), 0);
}

TEST_F(PlayerControl, ANameDifferingOnlyInLetterCaseReopens) {
  player->SetFileName(dir.File("clip.avi"));
  events.clear();
  // No file is written under this spelling. The expected "open" thus needs two things: the name
  // comparison must see a different name, and the file must still be found whatever its letter
  // case.
  player->SetFileName(dir.File("CLIP.avi"));
  EXPECT_EQ(events, (std::vector<std::string>{"close", "open"}));
}

TEST_F(PlayerControl, FilesThatCannotBeOpenedLeaveItClosedSilently) {
  const std::string junk = dir.File("junk.avi");
  FILE* f = std::fopen(junk.c_str(), "wb");
  // The RIFF and AVI tags stand at bytes 0 and 8, where a real file has them, so a look at the
  // signature alone would not reject this file.
  std::fputs("RIFF....AVI not really", f);
  std::fclose(f);
  for (const std::string& name : {dir.File("missing.avi"), junk}) {
    player->SetFileName(name);
    EXPECT_FALSE(player->Opened()) << name;
    EXPECT_EQ(player->FrameCount(), 0);
    // Activating a closed player must neither stick nor fire OnStart; the check after the loop
    // covers the events for both names.
    player->SetActive(true);
    EXPECT_FALSE(player->Active());
  }
  EXPECT_TRUE(events.empty());
}

// ---- The stored form --------------------------------------------------------------------

TFormObject PlayerObject(std::vector<TFormProperty> props) {
  // Builds a form tree with one player as its child, ready for ReadComponentRes. The tests find
  // the player by the name "mp2", and the properties keep the order given by the caller.
  TFormObject root;
  root.name = "Host";
  root.className = "TForm";
  TFormObject mp2;
  mp2.name = "mp2";
  mp2.className = "TDCAVIPlay";
  mp2.properties = std::move(props);
  root.children.push_back(mp2);
  return root;
}

TFormProperty Prop(const char* name, TFormValue v) { return TFormProperty{name, std::move(v), 0}; }

TEST_F(PlayerControl, LoadedKeepsStoredFrameNumbersAndStartsAStoredActivePlayback) {
  struct Case {
    std::vector<TFormProperty> props;
    std::int32_t start, stop;
    bool active;
  };
  // Where Active is listed before FileName, there is no clip yet when Active is read, so playback
  // has to wait until the whole form is loaded. The third case then ends with the default start 1,
  // the stored stop 3 and the player active.
  const Case cases[] = {
      // stored frame numbers come back exactly, even outside the clip
      {{Prop("FileName", TFormValue::MakeString(clip)), Prop("StartFrame", TFormValue::MakeInteger(5)),
        Prop("StopFrame", TFormValue::MakeInteger(900))}, 5, 900, false},
      // no stored numbers: the defaults are put back over what opening set
      {{Prop("FileName", TFormValue::MakeString(clip))}, 1, 0, false},
      {{Prop("Active", TFormValue::MakeBoolean(true)), Prop("FileName", TFormValue::MakeString(clip)),
        Prop("StopFrame", TFormValue::MakeInteger(3))}, 1, 3, true},
      // Active stored with a file that does not open: reset, no events
      {{Prop("Active", TFormValue::MakeBoolean(true)),
        Prop("FileName", TFormValue::MakeString(dir.File("missing.avi")))}, 1, 0, false},
  };
  for (const Case& k : cases) {
    TForm* host = new TForm(nullptr);
    ReadComponentRes(host, PlayerObject(k.props));
    auto* p = dynamic_cast<TDCAVIPlay*>(host->FindComponent("mp2"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Parent(), host);
    EXPECT_EQ(p->StartFrame(), k.start);
    EXPECT_EQ(p->StopFrame(), k.stop);
    EXPECT_EQ(p->Active(), k.active);
    // Frees the player too, in the third case while it is still playing.
    delete host;
  }
}

TEST_F(PlayerControl, StoredFormBindsOnStopAndPlaceAsTheSaverStoresThem) {
  struct THost : TForm {
    // The stored OnStop is only the text "mp2Stop", so the method has to be published under that
    // name before ReadComponentRes runs.
    explicit THost(TComponent* o) : TForm(o) { PublishMethod("mp2Stop", &THost::mp2Stop); }
    void mp2Stop(TObject* Sender) { ++stops; }
    int stops = 0;
  };
  THost host(nullptr);
  ReadComponentRes(&host, PlayerObject({Prop("Left", TFormValue::MakeInteger(48)),
                                        Prop("Top", TFormValue::MakeInteger(56)),
                                        Prop("Width", TFormValue::MakeInteger(89)),
                                        Prop("Height", TFormValue::MakeInteger(57)),
                                        Prop("OnStop", TFormValue::MakeIdent("mp2Stop"))}));
  auto* p = dynamic_cast<TDCAVIPlay*>(host.FindComponent("mp2"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->BoundsRect().right, 48 + 89);
  p->SetFileName(clip);
  p->Play(1, 5, 1);
  p->Stop();
  EXPECT_EQ(host.stops, 1);
}

// ---- The overlap hook ---------------------------------------------------------------------

class PlayerHook : public PlayerControl {
 protected:
  // A windowed sibling on `owner` at the given place.
  TCustomControl* Sibling(TForm* owner, int x, int y, int w, int h) {
    auto* c = new TCustomControl(owner);
    c->SetParent(owner);
    c->SetBounds(x, y, w, h);
    return c;
  }
  // The player has just painted with a fresh background.
  void Settle(TTestPlayer* p) {
    // Pending messages go first, since handling them later could mark the background stale again.
    // With the flag then cleared by hand, a true value afterwards comes from the step under test.
    Pump();
    p->DrawFrame();
    p->FNeedBackground = false;
  }
  void Repaint(TWinControl* c) {
    // UpdateWindow sends WM_PAINT at once instead of queuing it. The flag can be checked straight
    // after, before a Pump lets the player repaint and clear it.
    InvalidateRect(c->Handle(), nullptr, 1);
    UpdateWindow(c->Handle());
  }
};

TEST_F(PlayerHook, AnOverlappingSiblingRepaintingMarksTheBackgroundStale) {
  player->SetFileName(clip);
  // This sibling begins 2 pixels right of and below the player's corner, so it overlaps even if
  // AutoSize shrinks the player to the 8 by 8 clip. The other one lies clear of the player at
  // either size.
  TCustomControl* over = Sibling(form, 50, 58, 20, 10);
  TCustomControl* far = Sibling(form, 250, 200, 20, 10);
  Settle(player);
  Repaint(far);
  EXPECT_FALSE(player->FNeedBackground) << "a distant sibling changes nothing";
  Repaint(over);
  EXPECT_TRUE(player->FNeedBackground);
  EXPECT_TRUE(player->NeedsPaint()) << "and the player is invalidated";
  Pump();
  EXPECT_FALSE(player->FNeedBackground) << "its next paint captured the background again";

  Settle(player);
  over->SetBounds(50, 58, 25, 12);  // resized: WM_SIZE passes the hook
  EXPECT_TRUE(player->FNeedBackground);

  // Only the watched messages count: a reflected notification does, others do not.
  struct Case { UINT msg; bool stale; };
  // The messages go to the sibling's window, not the player's. The two neighbouring CN_BASE values
  // show that a notification is picked by its exact number, not by being in the reflected range.
  for (const Case& k : {Case{CN_COMMAND, true}, Case{CN_BASE + 0x01F3, true},
                        Case{CN_BASE + 0x01F4, false}, Case{WM_USER + 5, false},
                        Case{WM_MOUSEMOVE, false}}) {
    Settle(player);
    SendMessage(over->Handle(), k.msg, 0, 0);
    EXPECT_EQ(player->FNeedBackground, k.stale) << std::hex << k.msg;
  }
}

TEST_F(PlayerHook, TheFormsOwnRepaintRefreshesItsTransparentPlayersOnly) {
  // Both players lie on the form and neither has a file open, so Transparent is what separates the
  // two results.
  TTestPlayer* opaque = Make(form);
  opaque->SetTransparent(false);
  opaque->SetBounds(150, 100, 40, 40);
  Settle(player);
  Settle(opaque);
  Repaint(form);
  EXPECT_TRUE(player->FNeedBackground);
  EXPECT_FALSE(opaque->FNeedBackground) << "an opaque player is never refreshed";
}

TEST_F(PlayerHook, PlayersAndOtherFormsWindowsNeverTriggerIt) {
  TTestPlayer* second = Make(form);
  // It lies wholly inside the first player's 89 by 57 area, where an ordinary sibling would mark
  // the background stale.
  second->SetBounds(60, 60, 30, 30);  // overlaps the first player
  Settle(player);
  Settle(second);
  Repaint(second);
  Repaint(player);
  Pump();
  player->FNeedBackground = false;
  second->FNeedBackground = false;
  Repaint(second);
  EXPECT_FALSE(player->FNeedBackground) << "another player's window";
  Repaint(player);
  EXPECT_FALSE(player->FNeedBackground) << "its own window";

  TPictureForm other(nullptr);
  // Its coordinates match the player's within their own forms, so a comparison of bounds alone
  // would count it as overlapping.
  TCustomControl* foreign = Sibling(&other, 48, 56, 40, 40);  // same screen place
  other.Show();
  Pump();
  Settle(player);
  Repaint(foreign);
  EXPECT_FALSE(player->FNeedBackground) << "a control of another form";
}

TEST_F(PlayerHook, TheHookLivesExactlyAsLongAsSomePlayer) {
  // The fixture's player also counts towards the hook, so it has to go before the list can be
  // empty. From here on player points to freed memory, and the null form makes TearDown's delete
  // harmless.
  delete form;  // its player goes with it
  form = nullptr;
  EXPECT_EQ(AVIPlayList().Count(), 0);
  EXPECT_FALSE(AVIPlayHookInstalled());
  {
    TTestPlayer a(nullptr), b(nullptr);
    EXPECT_TRUE(AVIPlayHookInstalled());
    EXPECT_EQ(AVIPlayList().Count(), 2);
    // Players are listed in the order they were created.
    EXPECT_EQ(AVIPlayList().Item<TDCAVIPlay>(0), &a);
  }
  EXPECT_FALSE(AVIPlayHookInstalled());
  // Once removed with the last player, the hook must be installed again for the next one.
  TTestPlayer c(nullptr);
  EXPECT_TRUE(AVIPlayHookInstalled());
}

}  // namespace
}  // namespace quba::test
