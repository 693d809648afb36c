// The user's folders (home, XDG bases) are resolved in one place, and the settings hive,
// the drive links and the device volumes all go by it: with HOME unset (as under a
// service manager or `env -i`) each lands in the password database's home.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "system/audio/mixer_volumes.h"
#include "system/drives/drives.h"
#include "system/kernel/files.h"
#include "system/registry/hive_file.h"

namespace {

using namespace quba;

class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old, had_ = true;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~Env() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

std::string PasswordHome() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(UserFolders, WithoutAUsableHomeEveryUserOfThemTakesThePasswordDatabasesHome) {
  const std::string home = PasswordHome();
  ASSERT_FALSE(home.empty()) << "the user running the tests has no home in the password database";
  Env config("XDG_CONFIG_HOME", nullptr), state("XDG_STATE_HOME", nullptr),
      data("XDG_DATA_HOME", nullptr);
  // Unset, empty or relative: none is a home.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    Env h("HOME", value);
    EXPECT_EQ(kernel::home_directory(), home);
    EXPECT_EQ(kernel::xdg_directory("XDG_DATA_HOME", ".local/share"),
              kernel::join_path(home, ".local/share"));
    EXPECT_EQ(registry::HivePath(), kernel::join_path(home, ".config/quba/user.reg"));
    EXPECT_EQ(drives::links_folder(), kernel::join_path(home, ".config/quba/drives"));
    EXPECT_EQ(audio::MixerVolumes::default_path(),
              kernel::join_path(home, ".local/state/quba/mixer"));
  }
}

TEST(UserFolders, AnAbsoluteXdgVariableWinsOverHomeAndARelativeOneDoesNot) {
  Env h("HOME", "/home/someone");
  {
    Env c("XDG_CONFIG_HOME", "/cfg/");
    EXPECT_EQ(kernel::xdg_directory("XDG_CONFIG_HOME", ".config"), "/cfg");
    EXPECT_EQ(registry::HivePath(), "/cfg/quba/user.reg");
    EXPECT_EQ(drives::links_folder(), "/cfg/quba/drives");
  }
  Env c("XDG_CONFIG_HOME", "cfg");
  EXPECT_EQ(kernel::xdg_directory("XDG_CONFIG_HOME", ".config"), "/home/someone/.config");
  Env s("XDG_STATE_HOME", "state");
  EXPECT_EQ(audio::MixerVolumes::default_path(), "/home/someone/.local/state/quba/mixer");
}

}  // namespace
