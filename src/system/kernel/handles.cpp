#include "system/kernel/handles.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace quba::kernel {

namespace {

struct KernelObject {
  KernelObject(HandleKind k, int f) : kind(k), fd(f) {}
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  HandleKind kind;
  int fd;
  ~KernelObject() {
    if (fd >= 0) ::close(fd);
  }
};

// The live handles, so that CloseHandle on a stale or foreign value fails instead of
// freeing memory it does not own.
std::mutex table_mutex;
std::unordered_map<HANDLE, std::unique_ptr<KernelObject>>& table() {
  static auto* t = new std::unordered_map<HANDLE, std::unique_ptr<KernelObject>>();
  return *t;
}

}  // namespace

HANDLE new_handle(HandleKind kind, int fd) {
  auto object = std::make_unique<KernelObject>(kind, fd);
  HANDLE h = object.get();
  std::lock_guard lock(table_mutex);
  table().emplace(h, std::move(object));
  return h;
}

}  // namespace quba::kernel

namespace quba {

namespace {
thread_local DWORD last_error = 0;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

BOOL CloseHandle(HANDLE handle) {
  std::unique_ptr<kernel::KernelObject> object;
  {
    std::lock_guard lock(kernel::table_mutex);
    auto it = kernel::table().find(handle);
    if (it == kernel::table().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    object = std::move(it->second);
    kernel::table().erase(it);
  }
  return 1;  // the object closes its descriptor as it goes
}

}  // namespace quba
