// TVolumeControl on the real audio layer (SDL's disk driver, so there is a wave-out
// device) and real framework controls, under the test program's own Xvfb.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "components/volumecontrol.h"
#include "components/volumecontrol_devices.h"
#include "framework/application.h"
#include "framework/formtext.h"
#include "framework/forms.h"
#include "framework/streaming.h"
#include "system/audio/engine.h"

namespace quba {
namespace {

using volume_devices::TKind;

// The device's word, straight from the layer.
DWORD Word(TKind kind, DWORD id) {
  // A filler value, so a read that leaves the word untouched cannot pass for one of the expected
  // volumes.
  DWORD w = 0xDEADBEEF;
  EXPECT_TRUE(volume_devices::GetVolume(kind, id, w));
  return w;
}
DWORD WaveWord() { return Word(TKind::kWaveOut, 0); }
void SetWaveWord(DWORD w) { volume_devices::SetVolume(TKind::kWaveOut, 0, w); }

// Messages are handled before the condition is tested, and the condition before the deadline, so
// even a very short wait gets one full round. With a condition that is never true this serves as a
// plain timed pump, and the false result is then ignored.
bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Application->ProcessMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A file that does not exist yet reads as an empty string, so a test that logged no message sees
// "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Per test: the sound captured to a file nobody reads, the mixer volumes in a fresh state
// folder, messages logged to a file; the control and two bars on one owner.
class VolumeControl : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quba-volume-XXXXXX";
    // mkdtemp replaces the X's in place, which is why the template is a writable array and not a
    // literal.
    dir_ = ::mkdtemp(tmpl);
    audio::Engine::shutdown();  // the next call starts afresh with this test's state
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir_ + "/out.raw").c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    ::setenv("QUBA_MESSAGE_LOG", (dir_ + "/messages").c_str(), 1);
    // The environment has to be complete by now: building the control already looks up the devices
    // and reads the CD volume.
    owner_ = std::make_unique<TForm>(nullptr);
    vol_ = new TVolumeControl(owner_.get());
    // Attached after construction, so the constructor's own first read is not counted in changes_.
    vol_->OnVolumeChange = [this](TObject* sender) {
      EXPECT_EQ(sender, vol_);
      ++changes_;
    };
    bar_ = new TTrackBar(owner_.get());
    gauge_ = new TProgressBar(owner_.get());
  }
  void TearDown() override {
    // Controls go first, while the audio layer still runs; the folder goes last, once the engine
    // has let go of its files. A test that has already reset the owner passes through here without
    // harm.
    owner_.reset();
    audio::Engine::shutdown();
    // With an error code remove_all reports failure instead of throwing, so a leftover file cannot
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Messages() { return ReadFile(dir_ + "/messages"); }

  std::string dir_;
  std::unique_ptr<TForm> owner_;
  TVolumeControl* vol_ = nullptr;  // owned by owner_, as the bars are
  TTrackBar* bar_ = nullptr;
  TProgressBar* gauge_ = nullptr;
  // Calls of OnVolumeChange since the last reset; tests set it to 0 after their preparation so
  // that only the step under test counts.
  int changes_ = 0;
};

TEST_F(VolumeControl, ConstructionSelectsTheDevicesAndReadsCdAudio) {
  EXPECT_EQ(vol_->VolumeType(), VCDvol);
  EXPECT_EQ(vol_->UpdateTimerInterval(), 500);
  // Wave-out and auxiliary devices are numbered separately, so the 0 here and the 0 of VLine below
  // are different devices.
  EXPECT_EQ(VolumeDeviceIds[VWaveOut], 0u) << "the one wave-out device has volume control";
  EXPECT_EQ(VolumeDeviceIds[VCDvol], 1u);
  EXPECT_EQ(VolumeDeviceIds[VLine], 0u);
  EXPECT_EQ(VolumeDeviceIds[VSynth], 2u);
  EXPECT_EQ(VolumeDeviceIds[VPCSpeaker], 3u);
  ASSERT_NE(vol_->Timer(), nullptr);
  EXPECT_TRUE(vol_->Timer()->Enabled());
  EXPECT_EQ(vol_->Timer()->Interval(), 500u);
}

TEST_F(VolumeControl, ReadsTheLeftChannelsHighByteOfEveryDevice) {
  struct Row {
    DWORD word;
    BYTE expected;
  };
  // The volume is 255 minus the high byte of the low word. For 0x12346142 that byte is 0x61, or
  // 97, giving 158; the low byte 0x42 and the upper half 0x1234 change nothing.
  const Row rows[] = {
      {0x0000FFFF, 0},    // left full, right silent
      {0x00006100, 158},  {0xFFFF61FF, 158}, {0x12346142, 158},
      {0xFFFF0000, 255},  // left silent: the right channel has no say
      {0x000000FF, 255},  {0x00008000, 127},
  };
  const struct {
    TVolumeType type;
    TKind kind;
  } devices[] = {{VWaveOut, TKind::kWaveOut}, {VCDvol, TKind::kAux}, {VLine, TKind::kAux},
                 {VSynth, TKind::kAux},       {VPCSpeaker, TKind::kAux}};
  for (const auto& d : devices) {
    vol_->SetVolumeType(d.type);
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "type " << d.type << " word 0x" << std::hex << r.word);
      volume_devices::SetVolume(d.kind, VolumeDeviceIds[d.type], r.word);
      // Calling the tick directly makes the control read now, without waiting for its 500 ms
      // timer.
      vol_->TimerTick(nullptr);
      EXPECT_EQ(vol_->Currentvolume(), r.expected);
    }
  }
}

TEST_F(VolumeControl, WritesBothChannelsAndAWordWrittenReadsBackTheSame) {
  const struct {
    BYTE volume;
    // The inverse of the read: 158 becomes 255 - 158 = 97 = 0x61, placed in the high byte of both
    // halves, which gives 0x61006100. Low bytes are written as zero.
    DWORD word;
  } rows[] = {{0, 0xFF00FF00}, {255, 0x00000000}, {158, 0x61006100}, {1, 0xFE00FE00}};
  vol_->SetVolumeType(VWaveOut);
  // A value found in no row, so that the first setting is a real change; the setter skips the
  // device when the value stays the same.
  vol_->SetCurrentvolume(77);
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.volume));
    vol_->SetCurrentvolume(r.volume);
    EXPECT_EQ(WaveWord(), r.word);
    const int before = changes_;
    vol_->TimerTick(nullptr);
    EXPECT_EQ(vol_->Currentvolume(), r.volume);
    EXPECT_EQ(changes_, before) << "setting from code and reading back: no change event";
  }
  // The same on the auxiliary CD-audio device.
  vol_->SetVolumeType(VCDvol);
  vol_->SetCurrentvolume(158);
  EXPECT_EQ(Word(TKind::kAux, 1), 0x61006100u);
}

TEST_F(VolumeControl, SettingTheSameVolumeWritesNothingButApplyVolumeAlwaysWrites) {
  vol_->SetVolumeType(VWaveOut);
  vol_->SetCurrentvolume(100);
  // 255 - 100 = 155 = 0x9B, in both channels.
  EXPECT_EQ(WaveWord(), 0x9B009B00u);
  SetWaveWord(0x12341234);  // changed elsewhere
  vol_->SetCurrentvolume(100);
  EXPECT_EQ(WaveWord(), 0x12341234u) << "unchanged value: no write";
  vol_->ApplyVolume();
  EXPECT_EQ(WaveWord(), 0x9B009B00u);
  // The count covers the type change at the top too: it fires the event only if wave-out reads
  // differently from CD audio, so both must start at the same volume.
  EXPECT_EQ(changes_, 0) << "ApplyVolume and the setter never fire OnVolumeChange";
}

TEST_F(VolumeControl, ATypeChangeReadsTheNewDeviceButMovesNoBarUntilTheTick) {
  vol_->SetTrackBar(bar_);
  vol_->SetProgressBar(gauge_);
  vol_->SetCurrentvolume(10);  // on CD audio
  // Written straight to wave-out while the control is still on CD audio, so the type change has a
  // different volume to find: 158 against 10.
  SetWaveWord(0x61006100);
  changes_ = 0;
  vol_->SetVolumeType(VWaveOut);
  EXPECT_EQ(vol_->Currentvolume(), 158);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(bar_->Position(), 10);
  // The gauge runs opposite to the slider: 255 - 10 = 245, and after the tick 255 - 158 = 97.
  EXPECT_EQ(gauge_->Position(), 245);
  vol_->TimerTick(nullptr);
  EXPECT_EQ(bar_->Position(), 158);
  EXPECT_EQ(gauge_->Position(), 97);
  EXPECT_EQ(changes_, 1) << "the tick found what the type change had read";

  // Word 0 means volume 255, so a read could not go unnoticed against the 158 held now.
  SetWaveWord(0);
  vol_->SetVolumeType(VWaveOut);  // the same type: nothing is read
  EXPECT_EQ(vol_->Currentvolume(), 158);
  vol_->TimerTick(nullptr);  // the tick does read, and reports the change
  EXPECT_EQ(vol_->Currentvolume(), 255);
  EXPECT_EQ(changes_, 2);
}

TEST_F(VolumeControl, BindingForcesTheBarsSettingsAndTheTickPutsThemBack) {
  // If this handler survived the binding, a later change reported by the bar would fail the test.
  bar_->OnChange = [](TObject*) { ADD_FAILURE() << "the bar's own handler is replaced"; };
  vol_->SetVolumeType(VWaveOut);
  vol_->SetCurrentvolume(158);
  vol_->SetTrackBar(bar_);
  vol_->SetProgressBar(gauge_);
  auto expect_forced = [&] {
    EXPECT_EQ(bar_->Min(), 0);
    EXPECT_EQ(bar_->Max(), 255);
    EXPECT_EQ(bar_->Orientation(), trVertical);
    EXPECT_EQ(bar_->PageSize(), 17);
    EXPECT_EQ(bar_->TickMarks(), tmBoth);
    EXPECT_EQ(bar_->TickStyle(), tsNone);
    EXPECT_EQ(bar_->Position(), 158);
    EXPECT_EQ(gauge_->Min(), 0);
    EXPECT_EQ(gauge_->Max(), 255);
    EXPECT_EQ(gauge_->Position(), 97);
  };
  expect_forced();
  // The old positions lie outside the new ranges (158 above 100, 97 above 50), so the tick has to
  // bring back the limits as well as the positions.
  bar_->SetMin(20);
  bar_->SetMax(100);
  bar_->SetOrientation(trHorizontal);
  bar_->SetPageSize(3);
  bar_->SetTickMarks(tmTopLeft);
  bar_->SetTickStyle(tsAuto);
  gauge_->SetMax(50);
  vol_->TimerTick(nullptr);
  expect_forced();
}

TEST_F(VolumeControl, ASliderMoveSetsTheDeviceAtOnceAndMovesTheGauge) {
  vol_->SetVolumeType(VWaveOut);
  vol_->SetCurrentvolume(158);
  vol_->SetTrackBar(bar_);
  vol_->SetProgressBar(gauge_);
  // Each value differs from the one before, starting from 158, so every move must count as exactly
  // one change.
  for (int p : {0, 40, 200, 255}) {
    SCOPED_TRACE(p);
    changes_ = 0;
    bar_->UserMoved(p);  // what the widget reports when the user drags it
    // For position 40 the level is 215 = 0xD7, shifted to 0xD700 and repeated in the upper half:
    // 0xD700D700.
    const DWORD level = DWORD(255 - p) << 8;
    EXPECT_EQ(WaveWord(), level | (level << 16));
    EXPECT_EQ(vol_->Currentvolume(), p);
    EXPECT_EQ(gauge_->Position(), 255 - p);
    EXPECT_EQ(changes_, 1);
  }
  changes_ = 0;
  vol_->TrackBarChange(bar_);  // at the value it already has
  EXPECT_EQ(changes_, 0);
}

TEST_F(VolumeControl, AnExceptionOfTheHandlerIsDiscardedOnReadsOnly) {
  vol_->SetVolumeType(VWaveOut);
  vol_->SetTrackBar(bar_);
  vol_->OnVolumeChange = [](TObject*) { throw Exception("from the handler"); };
  SetWaveWord(0x40004000);
  EXPECT_NO_THROW(vol_->TimerTick(nullptr));
  EXPECT_EQ(vol_->Currentvolume(), 255 - 0x40);
  // The comma expression moves the bar to 9 first and then passes the bar itself as the sender.
  // Volume 9 gives 255 - 9 = 246 = 0xF6 in the word checked below.
  EXPECT_THROW(vol_->TrackBarChange((bar_->SetPosition(9), bar_)), Exception)
      << "a slider move's handler error reaches the loop";
  EXPECT_EQ(WaveWord(), 0xF600F600u) << "the device was written before the handler ran";
}

TEST_F(VolumeControl, BindingsStayOnNoneAndGoWithTheirBars) {
  vol_->SetTrackBar(bar_);
  vol_->SetProgressBar(gauge_);
  // Setting none does not unbind; a binding ends when another bar replaces it or the bar is freed.
  vol_->SetTrackBar(nullptr);
  vol_->SetProgressBar(nullptr);
  EXPECT_EQ(vol_->TrackBar(), bar_);
  EXPECT_EQ(vol_->ProgressBar(), gauge_);

  // Another bar takes over: the first no longer calls into the control.
  auto* second = new TTrackBar(owner_.get());
  vol_->SetTrackBar(second);
  EXPECT_FALSE(bool(bar_->OnChange));
  EXPECT_TRUE(bool(second->OnChange));

  delete second;
  delete gauge_;
  // The fixture's pointer would otherwise dangle; the control's own pointers are checked next.
  gauge_ = nullptr;
  EXPECT_EQ(vol_->TrackBar(), nullptr);
  EXPECT_EQ(vol_->ProgressBar(), nullptr);
  // With both bars gone, a type change, a tick and a write must all cope with having nothing to
  // move.
  vol_->SetVolumeType(VWaveOut);
  EXPECT_NO_THROW(vol_->TimerTick(nullptr));
  EXPECT_NO_THROW(vol_->ApplyVolume());

  // Freeing the control unhooks its slider.
  vol_->SetTrackBar(bar_);
  // A handler left on the bar would call into a freed control at the next slider move.
  delete vol_;
  vol_ = nullptr;
  EXPECT_FALSE(bool(bar_->OnChange));
}

TEST_F(VolumeControl, PollingFollowsTheDeviceAndStopsAtIntervalZero) {
  vol_->SetVolumeType(VWaveOut);
  vol_->SetProgressBar(gauge_);
  vol_->SetUpdateTimerInterval(20);
  EXPECT_EQ(vol_->Timer()->Interval(), 20u);
  SetWaveWord(0x20002000);
  // The gauge shows 255 minus the volume, and the volume is 255 - 0x20, so it lands on the
  // device's high byte itself.
  EXPECT_TRUE(PumpUntil([&] { return gauge_->Position() == 0x20; })) << "the poll follows";
  // Several polls may have run by now; only the one that found a new value fires the event.
  EXPECT_EQ(changes_, 1);

  vol_->SetUpdateTimerInterval(0);
  SetWaveWord(0x30003000);
  // Ten periods of the former 20 ms interval, long enough for a timer still running to show
  // itself.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(vol_->Currentvolume(), 255 - 0x20) << "no polling at interval 0";

  // Polling starts again and picks up the word that was written while it was off.
  vol_->SetUpdateTimerInterval(20);
  EXPECT_TRUE(PumpUntil([&] { return vol_->Currentvolume() == 255 - 0x30; }));
}

TEST_F(VolumeControl, ATypeOutsideTheSixIsReportedOnEveryReadAndWrite) {
  vol_->SetVolumeType(VWaveOut);
  vol_->SetCurrentvolume(158);
  vol_->SetProgressBar(gauge_);
  // Valid types are 0 to 5, so 6 is the first value outside them.
  vol_->SetVolumeType(TVolumeType(6));
  vol_->SetCurrentvolume(20);
  vol_->TimerTick(nullptr);
  EXPECT_EQ(Messages(),
            "Invalid Volume Type Selected.\nInvalid Volume Type Selected.\n"
            "Invalid Volume Type Selected.\n")
      << "the type change, the write and the tick's read";
  EXPECT_EQ(WaveWord(), 0x61006100u) << "no device touched";
  EXPECT_EQ(vol_->Currentvolume(), 20);
  EXPECT_EQ(gauge_->Position(), 235) << "the setter still moves the gauge after the write";
}

TEST_F(VolumeControl, WithoutAWaveOutDeviceTheEntryKeepsItsNumber) {
  // The fixture's control goes before the engine is shut down, leaving the two controls made below
  // as the only ones to look up devices.
  owner_.reset();
  audio::Engine::shutdown();
  ::setenv("SDL_AUDIODRIVER", "quba-no-such-driver", 1);  // no sound card: the null output
  // A number the lookup would not give, since the one wave-out device is 0; finding 1 afterwards
  // shows the entry was left alone.
  VolumeDeviceIds[VWaveOut] = 1;
  {
    TVolumeControl alone(nullptr);
    EXPECT_EQ(VolumeDeviceIds[VWaveOut], 1u);
    alone.SetVolumeType(VWaveOut);
    alone.SetCurrentvolume(3);
    EXPECT_EQ(alone.Currentvolume(), 3) << "a failed write leaves the value";
  }
  audio::Engine::shutdown();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  TVolumeControl found(nullptr);
  // The table of device numbers is shared by all controls, and each construction that finds a
  // device overwrites the entry.
  EXPECT_EQ(VolumeDeviceIds[VWaveOut], 0u) << "the last to look decides for all";
}

// Vol1 of both stored forms, read with the bars it names: loading sets the device to 158.
TEST_F(VolumeControl, LoadingTheStoredFormsSetsTheDeviceTo158) {
  for (const char* name : {"scrn.form", "frmconfig.form"}) {
    SCOPED_TRACE(name);
    const TFormObject form =
        ParseFormText(ReadFile(std::string(QUBA_SOURCE_DIR) + "/resources/" + name));
    TFormObject part;
    // Only the control and its two bars are kept, so the test does not depend on the other
    // components of the form.
    part.className = "TForm";
    for (const TFormObject& child : form.children)
      if (child.name == "Vol1" || child.name == "tb1" || child.name == "pb1")
        part.children.push_back(child);
    ASSERT_TRUE(std::any_of(part.children.begin(), part.children.end(),
                            [](const TFormObject& c) { return c.name == "Vol1"; }));
    // High byte 0xFF means volume 0, so the 158 found later can only come from loading the form.
    SetWaveWord(0xFFFFFFFF);
    TForm root(nullptr);
    ReadComponentRes(&root, part);
    // The cast gives null both for a missing component and for one of another class.
    auto* vol = dynamic_cast<TVolumeControl*>(root.FindComponent("Vol1"));
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(vol->VolumeType(), VWaveOut);
    EXPECT_EQ(vol->Currentvolume(), 158);
    EXPECT_EQ(WaveWord(), 0x61006100u);
    if (std::string(name) == "frmconfig.form") {
      auto* tb1 = dynamic_cast<TTrackBar*>(root.FindComponent("tb1"));
      auto* pb1 = dynamic_cast<TProgressBar*>(root.FindComponent("pb1"));
      ASSERT_TRUE(tb1 && pb1);
      EXPECT_EQ(vol->TrackBar(), tb1);
      EXPECT_EQ(vol->ProgressBar(), pb1);
      EXPECT_EQ(tb1->Position(), 158);
      EXPECT_EQ(pb1->Position(), 97);
    } else {
      EXPECT_EQ(vol->TrackBar(), nullptr);
    }
  }
}

}  // namespace
}  // namespace quba

namespace quba {
namespace {

// A real click on the bound slider of a shown form (XTEST through xdotool, no window
// manager on the test's server, so the form sits where it is put).
TEST_F(VolumeControl, AClickOnTheSliderOfAShownFormSetsTheDeviceAndMovesTheGauge) {
  // Without a border and placed at 0, 0, the form's coordinates are the screen's, which the click
  // relies on.
  owner_->SetBorderStyle(bsNone);
  owner_->SetBounds(0, 0, 200, 200);
  bar_->SetParent(owner_.get());
  gauge_->SetParent(owner_.get());
  gauge_->SetBounds(60, 10, 81, 17);
  vol_->SetVolumeType(VWaveOut);
  vol_->SetCurrentvolume(20);
  vol_->SetTrackBar(bar_);
  vol_->SetProgressBar(gauge_);
  bar_->SetBounds(20, 10, 25, 137);  // after binding: turning the bar vertical swaps its sides
  owner_->Show();
  PumpUntil([] { return false; }, 300);
  // The bar covers x 20 to 45 and y 10 to 147, so a click at 32, 135 falls in its middle, 12
  // pixels above the lower end. Changes made while binding and showing are dropped from the count
  // first.
  changes_ = 0;
  // Low on the vertical bar, below the thumb: a page toward the quiet end.
  ASSERT_EQ(std::system("xdotool mousemove 32 135 click 1"), 0);
  ASSERT_TRUE(PumpUntil([&] { return changes_ > 0; })) << "the slider moved";
  const int p = bar_->Position();
  // One page is the 17 forced at binding, so the slider goes from 20 to 37; the device then gets
  // 255 - 37 = 218 = 0xDA in both channels and the gauge stands at 218.
  EXPECT_EQ(p, 20 + 17);
  EXPECT_EQ(vol_->Currentvolume(), p);
  const DWORD level = DWORD(255 - p) << 8;
  EXPECT_EQ(WaveWord(), level | (level << 16)) << "the device set at once";
  EXPECT_EQ(gauge_->Position(), 255 - p);
  EXPECT_EQ(changes_, 1);
}

}  // namespace
}  // namespace quba
