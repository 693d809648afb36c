// Starts a private Xvfb for the test process.
//
//   #include "support/xvfb.h"
//   ASSERT_TRUE(quba::test::StartXvfb());   // once; sets DISPLAY for this process
//
// The server runs on a free display number chosen by Xvfb itself (-displayfd), with one
// screen of the given geometry (default 800x600x24). It ends with the test process, also when
// that is killed (call StartXvfb from the main thread: the server goes with the thread that
// started it). Its output goes to /dev/null.
// Later calls return the state of the first one. In a unit test (QUBA_TEST_KIND=unit) it
// starts nothing and fails. Link target: quba_test_support.
#pragma once

#include <string>

namespace quba::test {

bool StartXvfb(const std::string& screen = "800x600x24");
// ":N" of the running server, or empty.
std::string XvfbDisplay();

}  // namespace quba::test
