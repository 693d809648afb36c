/*
 * Loads each of the audio layer's two modules on the first call of its accessor and hands out the
 * function table that the module's entry point returns. The outcome is kept for the life of the
 * process, failures included: a module that did not load is not tried again, and later callers get
 * null with the same stored reason.
 */
#include "system/audio/audio_module.h"

#include <cstdio>

#include "system/kernel/program_module.h"

namespace quba::audio {
namespace {

template <typename Table>
struct Loaded {
  const Table* table = nullptr;
  std::string error;
};

// The table of one module; `what` says what is missing without it.
template <typename Table>
Loaded<Table> load(const char* file, const char* entry_name, const char* what) {
  Loaded<Table> l;
  auto entry = reinterpret_cast<const Table* (*)()>(kernel::program_module_symbol(file, entry_name, l.error));
  l.table = entry ? entry() : nullptr;
  // Both tables begin with size, so it can be read before the rest of the layout is relied on.
  if (l.table && l.table->size != sizeof(Table)) {
    l.table = nullptr;
    l.error = std::string(file) + " belongs to another build of the program";
  }
  if (!l.table) std::fprintf(stderr, "quba: audio: %s: %s\n", what, l.error.c_str());
  return l;
}

template <typename Table>
const Table* result(const Loaded<Table>& l, std::string* error) {
  if (!l.table && error) *error = l.error;
  return l.table;
}

}  // namespace

const OutputModule* output_module(std::string* error) {
  static const auto loaded = load<OutputModule>(kOutputModuleFile, kOutputModuleEntry, "no sound card output");
  return result(loaded, error);
}

const AudioModule* audio_module(std::string* error) {
  static const auto loaded = load<AudioModule>(kAudioModuleFile, kAudioModuleEntry, "no synthesizer and no sound files");
  return result(loaded, error);
}

}  // namespace quba::audio
