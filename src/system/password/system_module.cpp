#include "system/password/system_module.h"

#include <dlfcn.h>

#include <string>

#include "system/kernel/files.h"

#include "system/kernel/kernel.h"

namespace quba::password {

HMODULE LoadSystemModule(const char* name, std::string* why) {
  std::string path = kernel::system_directory();
  if (path.empty()) {
    if (why) *why = "the system directory cannot be named";
    return nullptr;
  }
  if (path.back() != '/') path += '/';
  path += name;
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module && why) {
    // The loader's own words say what is wrong with a file that is there.
    const char* loader = ::dlerror();
    *why = kernel::file_exists(path) && loader ? loader : path + " does not exist";
  }
  return module;
}

}  // namespace quba::password
