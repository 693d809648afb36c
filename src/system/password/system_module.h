// The system's modules: loaded by full path from the system directory only.
#pragma once

#include <string>

#include "system/kernel/kernel.h"

namespace quba::password {

// The names the program loads, in the system directory.
inline constexpr const char* kCheckModule = "PASSWORD.CPL";   // VerifyScreenSavePwd
inline constexpr const char* kChangeModule = "MPR.DLL";       // PwdChangePasswordA

// Loads the system directory followed by `name`. The module is never looked for on the
// loader's search path: a system directory that is empty or longer than MAX_PATH is a
// refusal to load, the same as a module that is not there (nullptr). `why`, when given,
// receives the reason of a failure.
HMODULE LoadSystemModule(const char* name, std::string* why = nullptr);

// Frees a module when the scope ends, whatever the code between did.
class ModuleHolder {
 public:
  explicit ModuleHolder(HMODULE module) : module_(module) {}
  ~ModuleHolder() {
    if (module_) FreeLibrary(module_);
  }
  ModuleHolder(const ModuleHolder&) = delete;
  ModuleHolder& operator=(const ModuleHolder&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

}  // namespace quba::password
