#include "system/password/system_module.h"

#include <string>

namespace quba::password {

HMODULE LoadSystemModule(const char* name) {
  char buf[MAX_PATH];
  const UINT n = GetSystemDirectoryA(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string path(buf, n);
  if (path.back() != '/') path += '/';
  path += name;
  return LoadLibraryA(path.c_str());
}

}  // namespace quba::password
