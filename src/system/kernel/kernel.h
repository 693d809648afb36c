// The kernel services the program calls by their Windows names, on Linux:
// the Windows and system directories, the named semaphore that marks a running copy,
// loading modules by name, the thread's last-error code and pausing the thread.
//
// Where the two systems differ:
// - The Windows directory is $QUBA_WINDIR when set, else $XDG_DATA_HOME/quba
//   (~/.local/share/quba); it is created on first use. The system directory is
//   $QUBA_SYSDIR when set, else <prefix>/lib/quba/system beside the executable's
//   <prefix>/bin (the build tree lays itself out the same way). A user's own Windows
//   directory gets a link to the installed <prefix>/share/quba/Quba.avi when it has none.
// - A named semaphore is an flock on a file named after it in $XDG_RUNTIME_DIR (or a
//   private per-user folder under $TMPDIR or /tmp). Every handle holds a shared lock; the first
//   holder finds nobody else and so "creates" it. The lock, and with it the semaphore,
//   vanishes with its last holder, also when that holder is killed.
// - Modules are shared objects opened with dlopen, whatever their file name says.
#pragma once

#include <cstddef>
#include <string>

#include "system/base/winerror.h"
#include "system/base/wintypes.h"

namespace quba {

using HANDLE = void*;
using HMODULE = void*;
using FARPROC = void*;
using LPCSTR = const char*;
using LPSTR = char*;

constexpr UINT MAX_PATH = 260;


// The calling thread's last error, as the calls below leave it.
DWORD GetLastError();
void SetLastError(DWORD code);

// Copies the directory (no trailing "/") and a terminating zero into `buffer`.
// Returns its length without the zero; when `size` is too small, the size needed
// including the zero, and nothing is copied; 0 on failure.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// A named semaphore. The security attributes, counts and waiting play no part: the
// program only asks whether one of that name already exists. On success a handle comes
// back and GetLastError() is ERROR_ALREADY_EXISTS when another handle (in any process)
// held it already, else 0. nullptr when it cannot be made (no private folder for it).
HANDLE CreateSemaphoreA(void* security_attributes, LONG initial_count, LONG maximum_count,
                        LPCSTR name);
BOOL CloseHandle(HANDLE handle);

// Opens a shared object by path (the last component matched without regard to case
// when no file has the exact name) or, without a "/", by the dynamic loader's search.
HMODULE LoadLibraryA(LPCSTR file_name);
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);
BOOL FreeLibrary(HMODULE module);

// nullptr names the executable itself, the module whose resources FindResourceA reads.
// Any other name: a module already loaded with LoadLibraryA under that name, or nullptr.
HMODULE GetModuleHandleA(LPCSTR module_name);

// Deletes a file (with the same case fallback as opening). TRUE on success.
BOOL DeleteFileA(LPCSTR file_name);

// Suspends the calling thread for at least `milliseconds` (0 gives up the rest of its
// time slice).
void Sleep(DWORD milliseconds);

// The calling thread's identity, unique among the live threads of the system (the
// kernel's thread id).
DWORD GetCurrentThreadId();

}  // namespace quba

namespace quba::kernel {

// The Windows and the system directory as the calls above report them, whole at any
// length. The Windows directory is "" when there is none; *problem (when given) then
// says why, naming the folder.
std::string windows_directory(std::string* problem = nullptr);
std::string system_directory();

// Every thread of the process allocates from one heap from now on, so that memory a
// thread freed is there for the others and goes back to the system with the rest; the C
// library otherwise gives each thread that allocates a heap of its own, whose free end
// stays resident after the thread's work is done. Called before the first thread is made
// (a thread that allocated already keeps its heap).
void use_one_heap();

}  // namespace quba::kernel
