#include <gtest/gtest.h>

#include "main/saver_mode.h"

using quba::ParseSaverMode;

// The first parameter, upper-cased as the main block reads it, and the mode it selects.
TEST(ParseSaverMode, LeadingCharactersChooseTheMode) {
  const struct {
    const char* first;
    int mode;
  } cases[] = {
      {"/A", 0},       {"-A", 0},         {"A", 0},          {"ABC", 0},  {"/A1234", 0},
      {"/P", 1},       {"-P", 1},         {"P", 1},          {"PREVIEW", 1},
      {"/C", 2},       {"-C", 2},         {"C", 2},          {"/C:1234", 2}, {"", 2},
      {"/S", 3},       {"-S", 3},         {"S", 3},          {"/X", 3},   {"/", 3},
      {"-", 3},        {"--ROOT", 3},     {"--WINDOW-ID", 3}, {"-ROOT", 3}, {"-WINDOW-ID", 3},
      {"/SA", 3},      {" /C", 3},        {"//C", 3},        {"/a", 3},   {"c", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSaverMode(c.first), c.mode) << '"' << c.first << '"';
}
