// Fuzz target for SoundFont 2 files cut down to chosen presets (system/audio/sf2_subset):
// the bytes are written to a file and read; a file that is accepted is cut down to every
// other preset, and the cut-down file must be accepted again with exactly those presets.
// Any input is accepted or refused with a reason; none crashes, hangs or gives a
// cut-down file its own reader refuses.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "system/audio/sf2_subset.h"

namespace {

std::string g_path;

std::optional<quba::audio::Sf2File> read(const std::string& bytes, std::string& why) {
  std::ofstream(g_path, std::ios::binary | std::ios::trunc) << bytes;
  auto file = quba::kernel::InputFile::open(g_path, quba::kernel::kNoSizeLimit,
                                            quba::kernel::NameMatch::exact);
  if (!file) return std::nullopt;
  return quba::audio::Sf2File::read(*file, why);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = "/tmp/quba-sf2-fuzz-" + std::to_string(::getpid()) + ".sf2";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto sf2 = read(bytes, why);
  if (!sf2) return 0;
  std::vector<bool> chosen(sf2->presets().size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chosen.size(); i += 2) chosen[i] = true, ++kept;
  const auto cut = sf2->subset(chosen);
  std::string file = bytes.substr(0, std::size_t(cut.prefix)) + cut.tail;
  for (int i = 0; i < 4; ++i) file[std::size_t(4 + i)] = char(cut.riff_size >> (8 * i) & 0xFF);
  const auto again = read(file, why);
  if (!again || again->presets().size() != kept) {
    std::fprintf(stderr, "sf2_fuzz: the cut-down file is refused: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
