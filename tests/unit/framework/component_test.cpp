// Owner rule, removal notices, names, the form reader and StrToInt (no display needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "framework/component.h"
#include "framework/streaming.h"
#include "framework/sysutils.h"

using namespace quba;

namespace {

// Tests component ownership, form reading, integer parsing, random draws and the message loop
// without a display. Probe components append a line to this shared log from their destructor,
// setters, Loaded and Notification, so a test can check the order of events as well as the final
// state. The streaming tests build a form tree by hand and pass it to ReadComponentRes, which
// reaches the probes through their registered properties and published names. The log outlives
// each test, so a test that compares it whole clears it first.
std::vector<std::string> gLog;

class TProbe : public TComponent {
  QUBA_CLASS(TProbe, TComponent)
  explicit TProbe(TComponent* owner) : TComponent(owner) {}
  ~TProbe() override { gLog.push_back("free " + Name()); }
  void SetCount(int v) {
    // An unchanged value returns before the counter and the log, so a stored 0 on a new probe
    // leaves Sets at 0.
    if (v == FCount) return;
    FCount = v;
    ++Sets;
    gLog.push_back(Name() + ".Count " + std::to_string(v) + (ComponentState().Contains(csReading) ? " reading" : ""));
  }
  void SetPeer(TProbe* p) { FPeer = p; gLog.push_back(Name() + ".Peer " + (p ? p->Name() : "nil")); }
  void Loaded() override {
    // The inherited call comes first; the streaming test expects no " loading" suffix, so
    // csLoading must be off once it returns.
    TComponent::Loaded();
    gLog.push_back("loaded " + Name() + (ComponentState().Contains(csLoading) ? " loading" : ""));
  }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opRemove) {
      gLog.push_back(Name() + " hears " + c->Name());
      // FPeer does not own its target. Without this reset it would dangle after the peer is
      // deleted.
      if (c == FPeer) FPeer = nullptr;
    }
  }
  int FCount = 0;
  int Sets = 0;
  TProbe* FPeer = nullptr;
  TNotifyEvent OnPing;
};

void TProbe::RegisterProperties(TClassBuilder<TProbe>& b) {
  b.Integer("Count", &TProbe::SetCount);
  b.Component("Peer", &TProbe::SetPeer);
  // Bound to the event field itself, while Count and Peer go through setters that log.
  b.Event("OnPing", &TProbe::OnPing);
}

class TRoot : public TProbe {
  QUBA_CLASS(TRoot, TProbe)
  explicit TRoot(TComponent* owner) : TProbe(owner) {
    // Published names are what stored text is matched against: the identifier "Pinged" becomes
    // this method, and a component named "a" fills the field a.
    PublishMethod("Pinged", &TRoot::Pinged);
    PublishField("a", a);
    PublishField("b", b);
  }
  void Pinged(TObject* sender) { gLog.push_back("pinged by " + static_cast<TComponent*>(sender)->Name()); }
  TProbe* a = nullptr;
  TProbe* b = nullptr;
};
// Nothing is added here; the Count, Peer and OnPing that the tests store on a TRoot come from
// TProbe's registration.
void TRoot::RegisterProperties(TClassBuilder<TRoot>&) {}

TFormObject Obj(const std::string& name, const std::string& cls, std::vector<TFormProperty> props,
                std::vector<TFormObject> children = {}) {
  TFormObject o;
  o.name = name;
  o.className = cls;
  o.properties = std::move(props);
  o.children = std::move(children);
  return o;
}

}  // namespace

TEST(Component, OwnedAreFreedWithOwnerAndEveryComponentHearsRemovals) {
  gLog.clear();
  // The root has no owner, so the test deletes it; a and b belong to it and need no delete of
  // their own.
  auto* root = new TRoot(nullptr);
  root->SetName("root");
  auto* a = new TProbe(root);
  a->SetName("a");
  auto* b = new TProbe(root);
  b->SetName("b");
  a->FPeer = b;
  EXPECT_EQ(root->a, a);  // the field follows the name
  EXPECT_EQ(root->ComponentCount(), 2);

  // An owned component may be deleted directly. It leaves its owner's list, so the later delete of
  // the root frees only a.
  delete b;  // a learns of it and drops its reference; the form's field is cleared
  EXPECT_EQ(a->FPeer, nullptr);
  EXPECT_EQ(root->b, nullptr);
  EXPECT_NE(std::find(gLog.begin(), gLog.end(), "a hears b"), gLog.end());

  // Drops the lines of b's removal, so the comparison below covers the root's destruction alone.
  gLog.clear();
  delete root;
  // The root's own destructor body runs first (C++ order), then its components go.
  EXPECT_EQ(gLog, (std::vector<std::string>{"free root", "free a"}));
}

TEST(Component, NamesAreUniqueAmongTheOwnersComponentsWithoutLetterCase) {
  TRoot root(nullptr);
  auto* a = new TProbe(&root);
  a->SetName("Vol1");
  auto* b = new TProbe(&root);
  EXPECT_THROW(b->SetName("VOL1"), EComponentError);
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  // Lookup ignores case as well, and the refused renames of b leave "vol1" pointing to a.
  EXPECT_EQ(root.FindComponent("vol1"), a);
}

TEST(Streaming, ReadsInStoredOrderResolvesReferencesLateThenLoadsEveryone) {
  // The reader creates the children from their class name, so TProbe must be registered. The root
  // already exists and is passed in.
  RegisterClass<TProbe>();
  gLog.clear();
  TRoot root(nullptr);
  TFormObject tree = Obj("root", "TRoot", {{"Count", TFormValue::MakeInteger(3), 1}},
                         {Obj("a", "TProbe",
                              {{"Peer", TFormValue::MakeIdent("b"), 3},
                               {"Count", TFormValue::MakeInteger(7), 4},
                               {"OnPing", TFormValue::MakeIdent("Pinged"), 5}}),
                          Obj("b", "TProbe", {{"Count", TFormValue::MakeInteger(0), 7}})});
  ReadComponentRes(&root, tree);
  ASSERT_NE(root.a, nullptr);
  ASSERT_NE(root.b, nullptr);
  EXPECT_EQ(root.a->FPeer, root.b);
  // b's Count = 0 equals the initial value: the setter did nothing.
  EXPECT_EQ(root.b->Sets, 0);
  // Peer is stored before Count on a, yet is set after it: b does not exist while a is read, so
  // the reference waits until the tree is built. The children are told they are loaded before the
  // root.
  std::vector<std::string> want = {"root.Count 3 reading", "a.Count 7 reading", "a.Peer b",
                                   "loaded a", "loaded b", "loaded root"};
  EXPECT_EQ(gLog, want);
  EXPECT_FALSE(root.ComponentState().Contains(csLoading));
  gLog.clear();
  // Calls root.Pinged through the event the reader bound, with a as sender.
  root.a->OnPing(root.a);
  EXPECT_EQ(gLog, std::vector<std::string>{"pinged by a"});
}

TEST(Streaming, ErrorsNameThePlaceAndTheFault) {
  RegisterClass<TProbe>();
  // Each case pairs a faulty tree with a fragment of the expected message. 1LL << 40 does not fit
  // an int; cut to 32 bits it would be 0 and pass unnoticed, so it must be refused.
  struct Case {
    TFormObject tree;
    const char* text;
  } cases[] = {
      {Obj("r", "TRoot", {}, {Obj("x", "TNoSuch", {})}), "Class TNoSuch not found"},
      {Obj("r", "TRoot", {{"Colour", TFormValue::MakeInteger(1), 2}}), "Property Colour does not exist"},
      {Obj("r", "TRoot", {{"Count", TFormValue::MakeString("7"), 2}}), "Invalid property value"},
      {Obj("r", "TRoot", {{"Count", TFormValue::MakeInteger(1LL << 40), 2}}), "Invalid property value"},
      {Obj("r", "TRoot", {{"OnPing", TFormValue::MakeIdent("Nope"), 2}}), "Method 'Nope' not found"},
      {Obj("r", "TRoot", {{"Peer", TFormValue::MakeIdent("ghost"), 2}}), "component 'ghost' not found"},
  };
  for (const Case& c : cases) {
    TRoot root(nullptr);
    try {
      ReadComponentRes(&root, c.tree);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    // A failed read must clear the loading state too.
    EXPECT_FALSE(root.ComponentState().Contains(csLoading));
  }
}

TEST(SysUtils, StrToIntAcceptsIntegersAndNamesTheBadText) {
  // The limits are tried from both sides: 2147483647 is accepted and one more is refused. "$1F" is
  // hexadecimal, 1 * 16 + 15 = 31, while "0x" and "-" fail because no digit follows.
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"1234", true, 1234},       {" -17 ", true, -17},       {"$1F", true, 31},
               {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
               {"2147483648", false, 0},   {"", false, 0},             {"12a", false, 0},
               {"0x", false, 0},           {"-", false, 0}};
  for (const Case& c : cases) {
    if (c.ok) {
      EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    } else {
      try {
        StrToInt(c.text);
        ADD_FAILURE() << c.text;
      } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("'") + c.text + "' is not a valid integer value");
      }
    }
  }
}

// One generator: a seed set by a test gives the same draws again; every draw stays below
// its bound and, over enough draws, each value below it comes up.
TEST(SysUtils, RandomDrawsBelowTheBoundFromASettableSeed) {
  RandSeed = 0;
  EXPECT_EQ(Random(100), 0);  // seed 1
  EXPECT_EQ(Random(100), 3);  // seed $08088406
  RandSeed = 12345;
  std::vector<int> first;
  for (int i = 0; i < 20; ++i) first.push_back(Random(640));
  RandSeed = 12345;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Random(640), first[std::size_t(i)]);
  std::vector<int> seen(15);
  for (int i = 0; i < 1000; ++i) {
    const int r = Random(15);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 15);
    ++seen[std::size_t(r)];
  }
  for (int n : seen) EXPECT_GT(n, 0);
  EXPECT_EQ(Random(1), 0);
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
}

// The dancer's places as the saver draws them, re-seeding before each (the gap under it,
// then its Left on a screen 1280 wide), 20 placements 3.75 s apart (one pass of the clip
// each): neither the gaps nor the moves fall into a run of the same step, from any of
// several starting times.
TEST(SysUtils, PlacesSecondsApartShowNoCreepingRun) {
  for (std::uint64_t start : {0ull, 36'000'000ull, 1'798'761'600'000ull, 1'798'800'123'456ull}) {
    std::map<int, int> gap_steps, left_steps;
    int last_gap = -1, last_left = -1;
    for (int i = 0; i < 20; ++i) {
      RandSeed = ClockSeed(start + std::uint64_t(i) * 3750);
      const int gap = Random(15), left = Random(1280);
      if (i > 0) {
        ++gap_steps[(gap - last_gap + 15) % 15];
        ++left_steps[(left - last_left + 1280) % 1280 / 16];  // steps alike to 16 pixels
      }
      last_gap = gap;
      last_left = left;
    }
    int most_gap = 0, most_left = 0;
    for (const auto& [step, n] : gap_steps) most_gap = std::max(most_gap, n);
    for (const auto& [step, n] : left_steps) most_left = std::max(most_left, n);
    EXPECT_LE(most_gap, 6) << "start " << start;
    EXPECT_LE(most_left, 4) << "start " << start;
  }
  // Randomize reads the clock into such a seed.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  Randomize();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  bool found = false;
  for (auto ms = before; ms <= after && !found; ++ms) found = RandSeed == ClockSeed(std::uint64_t(ms));
  EXPECT_TRUE(found);
}

// Without any display the loop still serves posted messages and timers (units that only
// post and time, and tests of them, need no X server).
#include "framework/application.h"
#include "framework/extctrls.h"

TEST(LoopWithoutDisplay, PostedMessagesAndTimersStillRun) {
  unsetenv("DISPLAY");
  int posted = 0, ticks = 0;
  // The handler adds to posted only when the message is dispatched; PostMessage merely queues it.
  HWND h = AllocateHWnd([&](TMessage& m) { posted += int(m.WParam); });
  EXPECT_TRUE(PostMessage(h, WM_USER, 3, 0));
  Application->ProcessMessages();
  EXPECT_EQ(posted, 3);
  TTimer timer(nullptr);
  timer.SetInterval(10);
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  // Ends at the second tick, or after 400 calls if the timer never fires.
  for (int i = 0; i < 400 && ticks < 2; ++i) Application->HandleMessage();
  EXPECT_GE(ticks, 2);
  DeallocateHWnd(h);
  EXPECT_FALSE(PostMessage(h, WM_USER, 1, 0));
}
