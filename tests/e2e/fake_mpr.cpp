// fake_mpr: stands in for the password module where a test looks only at how the program
// calls it (the real module asks through a dialog and PAM). It records how
// PwdChangePasswordA was called in $QUBA_FAKE_MPR_LOG.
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
