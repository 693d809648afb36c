// Modules: shared objects opened with dlopen.
#include <dlfcn.h>

#include <string>

#include "system/kernel/files.h"
#include "system/kernel/handles.h"
#include "system/kernel/kernel.h"

namespace quba {

namespace {
// The value GetModuleHandleA(nullptr) gives: not a dlopen handle, only a name for
// "the executable" that the resource calls understand.
char executable_module_tag;
}  // namespace

}  // namespace quba

namespace quba::kernel {
bool is_executable_module(HMODULE module) { return module == &executable_module_tag; }
}  // namespace quba::kernel

namespace quba {

HMODULE LoadLibraryA(LPCSTR file_name) {
  if (!file_name || !*file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = file_name;
  if (path.find('/') != std::string::npos) {
    auto real = kernel::resolve_path(path);
    if (!real) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    path = *real;
  }
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name) {
  if (!module || !proc_name || module == &executable_module_tag) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = ::dlsym(module, proc_name);
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return p;
}

BOOL FreeLibrary(HMODULE module) {
  if (!module || module == &executable_module_tag) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return ::dlclose(module) == 0 ? 1 : 0;
}

HMODULE GetModuleHandleA(LPCSTR module_name) {
  if (!module_name) return &executable_module_tag;
  std::string path = module_name;
  if (path.find('/') != std::string::npos) {
    auto real = kernel::resolve_path(path);
    if (!real) return nullptr;
    path = *real;
  }
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ::dlclose(h);  // NOLOAD took a reference of its own
  return h;
}

}  // namespace quba
