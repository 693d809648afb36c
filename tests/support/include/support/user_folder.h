// For the tests of the program's forms: a private folder that stands in for the user's
// (configuration, Windows folder), and the saver's settings written there as the dialog's
// OK writes them. Header-only: for test programs that link the settings store (the
// framework's registry) and the program's globals.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "config/settings.h"
#include "framework/registry/registry.h"
#include "globals/globals.h"

namespace quba::test {

// A new empty folder /tmp/quba-<name>-XXXXXX; the caller removes it.
inline std::string MakeTempFolder(const std::string& name) {
  std::string tmpl = "/tmp/quba-" + name + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed for " << tmpl;
  return tmpl;
}

// Makes dir the user's: the configuration (and so the settings hive) under dir/config, the
// Windows folder dir/win, created, through the environment and Globals::WindowsDir.
inline void UseUserFolder(const std::string& dir) {
  std::filesystem::create_directories(dir + "/win");
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  ::setenv("QUBA_WINDIR", (dir + "/win").c_str(), 1);
  Globals::WindowsDir = dir + "/win";
}

// One value of the saver's settings key.
inline void StoreSetting(const char* name, int value) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(savConf::kSettingsKey, true));
  reg.WriteInteger(name, value);
}
inline void StoreSetting(const char* name, const std::string& value) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(savConf::kSettingsKey, true));
  reg.WriteString(name, value);
}

}  // namespace quba::test
