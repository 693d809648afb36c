// Fuzz target for the hive file parser: any bytes either parse or give a line and a
// reason; whatever parses is written and read back to the same hive, and the written
// text is stable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/registry/hive.h"

using namespace quba::registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = ParseHive(text);
  if (auto* error = std::get_if<HiveError>(&parsed)) {
    if (error->line < 1 || error->reason.empty()) std::abort();
    return 0;
  }
  const Hive& hive = std::get<Hive>(parsed);
  const std::string written = SerializeHive(hive);
  auto again = ParseHive(written);
  if (!std::holds_alternative<Hive>(again) || !(std::get<Hive>(again) == hive)) std::abort();
  if (SerializeHive(std::get<Hive>(again)) != written) std::abort();
  return 0;
}
