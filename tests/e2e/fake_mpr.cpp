// fake_mpr: stands in for the system directory's password module in the end-to-end
// tests, so a test sees how it was called: PwdChangePasswordA's arguments go to
// $QUBA_FAKE_MPR_LOG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" std::uint32_t PwdChangePasswordA(const char* key, std::uintptr_t parent, std::uint32_t reserved1,
                                            std::uint32_t reserved2) {
  const char* log = std::getenv("QUBA_FAKE_MPR_LOG");
  if (!log) return 1;
  if (std::FILE* f = std::fopen(log, "w")) {
    std::fprintf(f, "%s %ju %u %u\n", key, static_cast<std::uintmax_t>(parent), reserved1, reserved2);
    std::fclose(f);
  }
  return 0;
}
