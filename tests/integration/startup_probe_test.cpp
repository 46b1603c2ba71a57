// The start-up probe times every start of a page for the benchmarks. Its
// script stays in the window's content manager for the view's life: the
// window replaces only its own bridge script on each load, so the marks show
// on the first document and on every one after it. (That every start shows
// them also when many start at once is a check `make bench` runs.)
#include <gtest/gtest.h>

#include <string>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

constexpr const char* kLastMark = "startup-probe frame";

using StartupProbe = PairedWindow;

TEST_F(StartupProbe, EveryLoadOfTheWindowShowsTheMarks) {
  ASSERT_NO_FATAL_FAILURE(start_with({}, {"ZUN_STARTUP_PROBE=1"}));
  std::size_t offset = 0;
  ASSERT_TRUE(next_line(*app_, kLastMark, offset, 60s)) << app_->stdout_text();
  for (int load = 1; load <= 3; ++load) {
    SCOPED_TRACE("reload " + std::to_string(load));
    // Each load gives the window a new bridge script in place of the last one.
    driver_->read("setTimeout(() => location.reload(), 0), true");
    EXPECT_TRUE(next_line(*app_, "startup-probe script", offset, 60s)) << app_->stdout_text();
    EXPECT_TRUE(next_line(*app_, kLastMark, offset, 60s)) << app_->stdout_text();
    ASSERT_TRUE(driver_->shows("document.querySelector('#root')?.firstChild != null", 30s));
  }
}

}  // namespace
}  // namespace zun::test
