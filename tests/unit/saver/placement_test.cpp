// The arithmetic of the dancer's place (no display needed).
#include <gtest/gtest.h>

#include "saver/ssave.h"

using namespace quba;

// A draw past W - w moves to W - w; then less than w from the left edge moves to 5. A
// window narrower than two dancers therefore always puts the dancer at 5.
TEST(DancerPlace, ClampsKeepTheDancerOnTheScreen) {
  struct Case {
    int draw, width, dancer, left;
  } cases[] = {
      {600, 640, 89, 551}, {30, 640, 89, 5},   {89, 640, 89, 89},  {88, 640, 89, 5},
      {551, 640, 89, 551}, {552, 640, 89, 551}, {0, 640, 89, 5},   {639, 640, 89, 551},
      {300, 1920, 128, 300}, {1900, 1920, 128, 1792},
      // narrower than twice the dancer: W - w < w
      {10, 150, 89, 5},    {100, 150, 89, 5},   {149, 150, 89, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ssave::ClampDancerLeft(c.draw, c.width, c.dancer), c.left)
        << c.draw << " in " << c.width << " for " << c.dancer;
}
