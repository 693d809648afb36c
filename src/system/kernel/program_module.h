// Modules of the program itself: parts built apart from the executable so that the
// libraries they need are loaded only when the part is first used, not before main.
// They live in <prefix>/lib/quba beside the program's <prefix>/bin; programs of the build
// that do not live in its bin folder (tests, benchmarks) find them in the build's
// lib/quba. A program outside the build never looks there.
#pragma once

#include <string>

namespace quba::kernel {

// The address of `symbol` in the program's module `file_name`, which is loaded on the
// first call and stays loaded; null with the reason in `error` when the module is missing,
// cannot be loaded or lacks the symbol.
void* program_module_symbol(const std::string& file_name, const char* symbol, std::string& error);

}  // namespace quba::kernel
