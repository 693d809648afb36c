// Kernel object handles: an owned file descriptor and the kind of object behind it.
#pragma once

#include "system/kernel/kernel.h"

namespace quba::kernel {

enum class HandleKind { kSemaphore };

// A new handle owning `fd` (-1 for an object without a file). Freed by CloseHandle.
HANDLE new_handle(HandleKind kind, int fd);

// True for the handle GetModuleHandleA(nullptr) gives: the executable itself.
bool is_executable_module(HMODULE module);

}  // namespace quba::kernel
