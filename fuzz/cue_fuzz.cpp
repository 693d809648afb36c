// Fuzz target for our reading of CUE sheets: any bytes either give a sheet with at least
// one file and one track, every file name non-empty, or nothing; never a crash, a hang
// or more work than the text's length.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/drives/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto sheet = quba::drives::parse_cue_sheet(text);
  if (!sheet) return 0;
  if (sheet->files.empty() || sheet->tracks < 1 || sheet->audio_tracks > sheet->tracks) std::abort();
  for (const auto& f : sheet->files) {
    if (f.empty()) std::abort();
  }
  return 0;
}
