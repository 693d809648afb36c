/*
 * Joins the system directory and the given name, adding the slash only where it is missing, then
 * loads that path.
 */
#include "system/password/system_module.h"

#include <string>

#include "system/kernel/kernel.h"

namespace quba::password {

HMODULE LoadSystemModule(const char* name) {
  std::string path = kernel::system_directory();
  if (path.empty()) return nullptr;
  if (path.back() != '/') path += '/';
  path += name;
  return LoadLibraryA(path.c_str());
}

}  // namespace quba::password
