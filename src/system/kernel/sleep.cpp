// Sleep: a pause of the calling thread that resumes after interruptions by signals; the
// calling thread's id.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "system/kernel/kernel.h"

namespace quba {

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

DWORD GetCurrentThreadId() { return DWORD(::syscall(SYS_gettid)); }

}  // namespace quba
