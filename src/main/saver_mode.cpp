#include "main/saver_mode.h"

namespace quba {

std::uint8_t ParseSaverMode(const std::string& first) {
  const std::string first2 = first.substr(0, 2);
  const std::string first1 = first.substr(0, 1);
  std::uint8_t mode = 3;
  // Three groups, tested one after the other; a later group's match would win.
  if (first2 == "/A" || first2 == "-A" || first1 == "A") mode = 0;
  if (first2 == "/P" || first2 == "-P" || first1 == "P") mode = 1;
  if (first2 == "/C" || first2 == "-C" || first1 == "C" || first.empty()) mode = 2;
  return mode;
}

}  // namespace quba
