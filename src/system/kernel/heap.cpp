// The process's heap: one for every thread.
#include <malloc.h>

#include "system/kernel/kernel.h"

namespace quba::kernel {

void use_one_heap() { mallopt(M_ARENA_MAX, 1); }

}  // namespace quba::kernel
