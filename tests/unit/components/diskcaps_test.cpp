// TDiskCaps: readings of fixed and CD-ROM drives, the watch of a CD-ROM drive while the
// image behind its link is swapped, and the setters' rules for ending and resuming it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "components/diskcaps.h"
#include "framework/application.h"
#include "framework/formtext.h"
#include "framework/streaming.h"
#include "support/cd_image.h"
#include "system/drives/drives.h"
#include "system/kernel/kernel.h"

namespace quba {
namespace {

class DiskCaps : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quba-diskcaps-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    two_ = test::make_audio_cd(dir_, "two", 2, 0.2);
    twelve_ = test::make_audio_cd(dir_, "twelve", 12, 0.1);
    test::put_in_drive('d', test::make_data_cd(dir_, "data", "QUBADATA"));
    test::put_in_drive('e', two_);
    caps_.reset(new TDiskCaps(nullptr));
    caps_->OnSNChanged = [this](TObject* sender) {
      EXPECT_EQ(sender, caps_.get());
      ++snChanges_;
    };
  }
  void TearDown() override {
    caps_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Runs the message loop for `ms` milliseconds, or until `done` holds.
  static void RunLoop(int ms, const std::function<bool()>& done = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !(done && done())) {
      Application->ProcessMessages();
      Sleep(2);
    }
  }

  // Drive E: watched every 50 ms.
  void WatchE() {
    caps_->SetDrive('E');
    caps_->SetCheckPeriod(50);
    caps_->SetCheckSNChange(true);
    ASSERT_TRUE(caps_->CheckSNChange());
    ASSERT_NE(caps_->WatchTimer(), nullptr);
  }

  static std::string Hex8(DWORD v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", unsigned(v));
    return buf;
  }

  std::string dir_, two_, twelve_;
  std::unique_ptr<TDiskCaps> caps_;
  int snChanges_ = 0;
};

TEST_F(DiskCaps, ReadsTheDriveWithTheDrivesLayersValues) {
  struct Case {
    char drive;
    const char* label;
    const char* fileSystem;
    int type;
  };
  for (const Case& c : {Case{'E', "Audio CD", "CDFS", 5}, Case{'D', "QUBADATA", "CDFS", 5}}) {
    caps_->SetDrive(c.drive);
    const std::string root = std::string(1, c.drive) + ":\\";
    DWORD serial = 0, componentLen = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, &componentLen, &flags, nullptr, 0));
    EXPECT_EQ(caps_->DiskLabel(), c.label);
    EXPECT_EQ(caps_->DiskSerial(), Hex8(serial)) << "eight upper-case digits, leading zeros kept";
    EXPECT_EQ(caps_->ComponentLen(), std::int32_t(componentLen));
    EXPECT_EQ(caps_->FileSystem(), c.fileSystem);
    EXPECT_EQ(caps_->DriveType(), c.type);
    EXPECT_EQ(caps_->DriveFlags(), std::int32_t(flags));
  }
  // A letter with no drive, and a drive without a medium: empty values, the system's type.
  caps_->SetDrive('Q');
  EXPECT_EQ(caps_->DiskLabel(), "");
  EXPECT_EQ(caps_->DiskSerial(), "00000000");
  EXPECT_EQ(caps_->DriveType(), 1);
  test::put_in_drive('e', dir_ + "/none.cue");
  caps_->SetDrive('E');
  EXPECT_EQ(caps_->DiskSerial(), "00000000");
  EXPECT_EQ(caps_->FileSystem(), "");
  EXPECT_EQ(caps_->DriveType(), 5);
}

TEST_F(DiskCaps, ConstructedOnDriveCNotWatching) {
  EXPECT_EQ(caps_->Drive(), 'C');
  EXPECT_EQ(caps_->DriveType(), 3);
  EXPECT_EQ(caps_->DiskSerial().size(), 8u);
  EXPECT_FALSE(caps_->CheckSNChange());
  EXPECT_EQ(caps_->CheckPeriod(), 2000);
  EXPECT_EQ(caps_->WatchTimer(), nullptr);
  // A fixed drive cannot be watched; the values are read once more all the same.
  caps_->SetDiskLabel("stale");
  caps_->SetCheckSNChange(true);
  EXPECT_FALSE(caps_->CheckSNChange());
  EXPECT_EQ(caps_->WatchTimer(), nullptr);
  EXPECT_NE(caps_->DiskLabel(), "stale");
}

TEST_F(DiskCaps, ADifferentDiscFiresOnceAtTheNextTick) {
  WatchE();
  const std::string first = caps_->DiskSerial();
  EXPECT_EQ(caps_->LastSerial(), first);
  RunLoop(200);
  EXPECT_EQ(snChanges_, 0) << "the same disc";

  test::put_in_drive('e', twelve_);
  RunLoop(2000, [&] { return snChanges_ > 0; });
  EXPECT_EQ(snChanges_, 1);
  EXPECT_NE(caps_->DiskSerial(), first);
  EXPECT_EQ(caps_->LastSerial(), caps_->DiskSerial());
  RunLoop(200);
  EXPECT_EQ(snChanges_, 1) << "once per change";

  // Out and back in between two ticks: no change seen.
  test::put_in_drive('e', two_);
  test::put_in_drive('e', twelve_);
  RunLoop(200);
  EXPECT_EQ(snChanges_, 1);

  // Taken out: the empty drive's serial is a change too, and so is the next disc.
  test::put_in_drive('e', dir_ + "/none.cue");
  RunLoop(2000, [&] { return snChanges_ > 1; });
  EXPECT_EQ(snChanges_, 2);
  EXPECT_EQ(caps_->DiskSerial(), "00000000");
  test::put_in_drive('e', two_);
  RunLoop(2000, [&] { return snChanges_ > 2; });
  EXPECT_EQ(snChanges_, 3);
  EXPECT_EQ(caps_->DiskSerial(), first);
}

TEST_F(DiskCaps, ChangingTheDriveEndsTheWatchBeforeOnDriveChanged) {
  WatchE();
  int changed = 0;
  caps_->OnDriveChanged = [&](TObject* sender) {
    EXPECT_EQ(sender, caps_.get());
    EXPECT_FALSE(caps_->CheckSNChange());
    EXPECT_EQ(caps_->WatchTimer(), nullptr);
    EXPECT_EQ(caps_->DiskLabel(), "QUBADATA");
    ++changed;
  };
  caps_->SetDrive('D');
  EXPECT_EQ(changed, 1);
  caps_->SetDrive('D');
  EXPECT_EQ(changed, 1) << "the same drive again";
  test::put_in_drive('e', twelve_);
  RunLoop(200);
  EXPECT_EQ(snChanges_, 0);
}

TEST_F(DiskCaps, APeriodOfZeroPausesTheWatchAndAPositiveOneResumesIt) {
  WatchE();
  caps_->SetCheckPeriod(0);
  EXPECT_TRUE(caps_->CheckSNChange());
  EXPECT_EQ(caps_->WatchTimer(), nullptr);
  test::put_in_drive('e', twelve_);
  RunLoop(200);
  EXPECT_EQ(snChanges_, 0) << "nothing watched with a period of 0";

  caps_->SetCheckPeriod(60);
  ASSERT_NE(caps_->WatchTimer(), nullptr);
  EXPECT_EQ(caps_->WatchTimer()->Interval(), 60u);
  RunLoop(2000, [&] { return snChanges_ > 0; });
  EXPECT_EQ(snChanges_, 1) << "the serial kept from before the pause";

  caps_->SetCheckSNChange(false);
  EXPECT_EQ(caps_->WatchTimer(), nullptr);
  // Not watching: a positive period starts nothing.
  caps_->SetCheckPeriod(70);
  EXPECT_EQ(caps_->WatchTimer(), nullptr);
  // And a period of 0 keeps a CD-ROM drive from being watched at all.
  caps_->SetCheckPeriod(0);
  caps_->SetCheckSNChange(true);
  EXPECT_FALSE(caps_->CheckSNChange());
}

// A stored form's plain values replace what the constructor read; a stored Drive reads
// that drive and a stored CheckSNChange starts the watch, which a later CheckPeriod retimes.
TEST_F(DiskCaps, AStoredFormsValuesReplaceTheReadOnes) {
  TComponent root(nullptr);
  ReadComponentRes(&root, ParseFormText(R"(object Holder: TComponent
  object dcap: TDiskCaps
    DiskLabel = 'WIN95'
    DiskSerial = '2B4411EC'
    ComponentLen = 255
    FileSystem = 'FAT32'
    DriveType = 3
    DriveFlags = 16390
  end
  object watch: TDiskCaps
    Drive = 'E'
    CheckSNChange = True
    CheckPeriod = 50
  end
end
)"));
  auto* dcap = dynamic_cast<TDiskCaps*>(root.FindComponent("dcap"));
  ASSERT_NE(dcap, nullptr);
  EXPECT_EQ(dcap->Drive(), 'C');
  EXPECT_EQ(dcap->DiskLabel(), "WIN95");
  EXPECT_EQ(dcap->DiskSerial(), "2B4411EC");
  EXPECT_EQ(dcap->ComponentLen(), 255);
  EXPECT_EQ(dcap->FileSystem(), "FAT32");
  EXPECT_EQ(dcap->DriveType(), 3);
  EXPECT_EQ(dcap->DriveFlags(), 16390);
  EXPECT_FALSE(dcap->CheckSNChange());
  EXPECT_EQ(dcap->WatchTimer(), nullptr);

  auto* watch = dynamic_cast<TDiskCaps*>(root.FindComponent("watch"));
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->Drive(), 'E');
  EXPECT_EQ(watch->DiskLabel(), "Audio CD");
  EXPECT_TRUE(watch->CheckSNChange());
  ASSERT_NE(watch->WatchTimer(), nullptr);
  EXPECT_EQ(watch->WatchTimer()->Interval(), 50u);
}

}  // namespace
}  // namespace quba
