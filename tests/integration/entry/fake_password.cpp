// fake_password: stands in for the system's password module in the saver's end tests,
// so a test decides the answer: VerifyScreenSavePwd answers $QUBA_FAKE_PASSWORD_ANSWER
// and counts its calls in $QUBA_FAKE_PASSWORD_CALLS.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" std::int32_t VerifyScreenSavePwd(std::uintptr_t owner) {
  if (const char* log = std::getenv("QUBA_FAKE_PASSWORD_CALLS")) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%ju\n", static_cast<std::uintmax_t>(owner));
      std::fclose(f);
    }
  }
  const char* answer = std::getenv("QUBA_FAKE_PASSWORD_ANSWER");
  return answer ? std::atoi(answer) : 0;
}
