#include "system/kernel/program_module.h"

#include <dlfcn.h>

#include <vector>

#include "system/kernel/files.h"

namespace quba::kernel {

void* program_module_symbol(const std::string& file_name, const char* symbol, std::string& error) {
  std::vector<std::string> places;
  const std::string exe = executable_path();
  // <prefix>/bin/quba -> <prefix>/lib/quba/<file_name>
  const size_t slash = exe.find_last_of('/');
  const size_t up = slash == std::string::npos || slash == 0 ? std::string::npos : exe.find_last_of('/', slash - 1);
  if (up != std::string::npos) places.push_back(exe.substr(0, up) + "/lib/quba/" + file_name);
  // The build's folder serves the build's own programs only: an installed program never
  // loads code from where some build once was.
  const std::string build = QUBA_BUILD_DIR;
  if (exe.compare(0, build.size() + 1, build + "/") == 0) places.push_back(build + "/lib/quba/" + file_name);
  for (const std::string& path : places) {
    if (!file_exists(path)) continue;
    // Loaded once: a second dlopen of the same file gives the same handle, kept open.
    // Functions are bound when first called: the module and the libraries it pulls in are
    // of this build and this system, and binding them all at once would hold up the
    // loader (and every other thread that needs it) the longer.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
      const char* why = ::dlerror();
      error = "cannot load " + path + ": " + (why ? why : "unknown error");
      return nullptr;
    }
    void* address = ::dlsym(module, symbol);
    if (!address) error = path + " has no " + symbol;
    return address;
  }
  error = "the program's module " + file_name + " is missing";
  if (!places.empty()) error += " (looked for " + places.front() + ")";
  return nullptr;
}

}  // namespace quba::kernel
