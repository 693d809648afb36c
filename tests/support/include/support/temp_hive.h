// A private config folder per test: XDG_CONFIG_HOME points at a fresh temporary folder,
// so the hive file is <folder>/quba/user.reg and nothing outside it is touched.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quba::testing {

class TempHive {
 public:
  TempHive() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quba-hive-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    root_ = tmpl;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  ~TempHive() {
    std::error_code ec;
    std::filesystem::permissions(Dir(), std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempHive(const TempHive&) = delete;
  TempHive& operator=(const TempHive&) = delete;

  std::string Dir() const { return root_ + "/quba"; }
  std::string Path() const { return Dir() + "/user.reg"; }
  bool Exists() const { return std::filesystem::exists(Path()); }

  void Write(const std::string& text) const {
    std::filesystem::create_directories(Dir());
    std::ofstream(Path(), std::ios::binary) << text;
  }
  std::string Read() const {
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names of the files in the hive's folder other than the hive and its lock.
  std::vector<std::string> Strays() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Dir())) {
      std::string name = e.path().filename().string();
      if (name != "user.reg" && name != "user.reg.lock") out.push_back(name);
    }
    return out;
  }

 private:
  std::string root_;
};

}  // namespace quba::testing
