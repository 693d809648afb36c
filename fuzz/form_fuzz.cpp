// Fuzzes the stored-form text parser: any bytes give a tree or an EParserError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/formtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    quba::ParseFormText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const quba::EParserError&) {
  }
  return 0;
}
