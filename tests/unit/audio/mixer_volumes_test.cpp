// The mixer's volume words on disk: kept across a restart of the layer, picked up from
// another writer, merged, and never lost to a bad line.
#include "system/audio/mixer_volumes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quba::audio {
namespace {

class MixerVolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quba-mixer-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    path_ = dir_ + "/state/quba/mixer";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(MixerVolumesTest, WordsSurviveARestartAndMergeWithOtherWriters) {
  {
    MixerVolumes first(path_);
    EXPECT_EQ(first.get(VolumeId::WaveOut), kDefaultVolume);
    first.set(VolumeId::WaveOut, 0x61006100);
    first.set(VolumeId::AuxCd, 0x0000FF00);
  }
  MixerVolumes second(path_);  // the layer started again
  EXPECT_EQ(second.get(VolumeId::WaveOut), 0x61006100u);
  EXPECT_EQ(second.get(VolumeId::AuxCd), 0x0000FF00u);
  EXPECT_EQ(second.get(VolumeId::MidiOut), kDefaultVolume);

  // Two live instances, as two processes: each sees the other's change and keeps it.
  MixerVolumes third(path_);
  second.set(VolumeId::MidiOut, 0x12341234);
  EXPECT_EQ(third.get(VolumeId::MidiOut), 0x12341234u);
  third.set(VolumeId::AuxSynth, 0);
  EXPECT_EQ(MixerVolumes(path_).get(VolumeId::MidiOut), 0x12341234u);
  EXPECT_EQ(second.get(VolumeId::AuxSynth), 0u);
  // Nothing but the file and its lock is left, also of a writer killed mid-write.
  std::ofstream(path_ + ".tmp.Ab12Cd") << "left by a killed writer";
  third.set(VolumeId::AuxSynth, 1);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/state/quba")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"mixer", "mixer.lock"}));
}

// Setting a word the file already holds writes nothing (no wait for the disk); once
// another writer changed the file, the same set writes again.
TEST_F(MixerVolumesTest, ASetThatChangesNothingOnDiskWritesNothing) {
  MixerVolumes v(path_);
  v.set(VolumeId::MidiOut, 0x40004000);
  const auto written = std::filesystem::last_write_time(path_);
  struct stat before{};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  v.set(VolumeId::MidiOut, 0x40004000);
  struct stat after{};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was rewritten";
  EXPECT_EQ(std::filesystem::last_write_time(path_), written);

  MixerVolumes other(path_);
  other.set(VolumeId::MidiOut, 0x10001000);
  v.set(VolumeId::MidiOut, 0x40004000);
  EXPECT_EQ(MixerVolumes(path_).get(VolumeId::MidiOut), 0x40004000u);
  // A device the file has no line for gets one, even at the default word.
  v.set(VolumeId::AuxLine, kDefaultVolume);
  std::ifstream in(path_);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("aux0.line=FFFFFFFF"), std::string::npos) << text;
}

TEST_F(MixerVolumesTest, UnreadableLinesAreIgnored) {
  std::filesystem::create_directories(dir_ + "/state/quba");
  std::ofstream(path_) << "waveout0=zz\nmidiout0=0000FF00\ngarbage\naux1.cdaudio=123456789\n"
                          "aux0.line=\n";
  MixerVolumes v(path_);
  EXPECT_EQ(v.get(VolumeId::WaveOut), kDefaultVolume);
  EXPECT_EQ(v.get(VolumeId::MidiOut), 0x0000FF00u);
  EXPECT_EQ(v.get(VolumeId::AuxCd), kDefaultVolume);
  EXPECT_EQ(v.get(VolumeId::AuxLine), kDefaultVolume);
}

TEST(MixerGain, WordIsLeftLowRightHighLinear) {
  const StereoGain g = gain_of(0x8000FFFF);
  EXPECT_FLOAT_EQ(g.left, 1.0f);
  EXPECT_NEAR(g.right, 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(gain_of(0).left, 0.0f);
}

}  // namespace
}  // namespace quba::audio
