// The main of a test program that runs on a display: a private Xvfb for this program,
// then the framework's application on it, then the tests.
#include <gtest/gtest.h>

#include <cstdio>

#include "framework/application.h"
#include "support/xvfb.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!quba::test::StartXvfb("1024x768x24")) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  quba::Application->Initialize();
  return RUN_ALL_TESTS();
}
