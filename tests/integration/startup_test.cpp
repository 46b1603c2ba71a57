// Starts the real program (the test runs under a virtual display and a
// session bus) and checks that it stays up quietly until stopped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.hpp"

namespace zun::test {
namespace {

std::string binary() {
  const char* path = std::getenv("ZUN_BINARY");
  return path ? path : "build/zun-desktop";
}

TEST(Startup, StaysUpUntilStoppedAndWritesNothingToStderr) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  ChildProcess app({.argv = {binary()}});
  EXPECT_FALSE(app.wait_for_exit(std::chrono::seconds(3))) << app.stderr_text();
  EXPECT_TRUE(app.running());
  app.terminate();
  EXPECT_EQ(app.stderr_text(), "");
}

}  // namespace
}  // namespace zun::test
