// The start-up probe times every start of a page for the benchmarks, on the
// program and on the bare web view they are compared with. A start that
// shows no marks stops a benchmark half-way, so every start must show them,
// also when the machine is busy: here many bare web views start at once.
// A probe that took its script out and put it back when the load started
// missed about one start in 500 this way. So many starts take as long as the
// machine's load makes them, which is why `make bench` runs this check
// (scripts/bench.d/startup-probe-every-start) and `make test` does not.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/desktop.hpp"
#include "support/process.hpp"

namespace zun::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 1200;
constexpr std::size_t kAtOnce = 8;
constexpr auto kStartDeadline = 20s;
constexpr const char* kLastMark = "startup-probe frame";

struct Start {
  std::unique_ptr<ChildProcess> process;
  Clock::time_point began;
};

TEST(StartupProbe, EveryStartShowsItsMarksWhileManyStartAtOnce) {
  if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  const TempHome home;
  std::vector<std::string> env = home.env();
  env.push_back("ZUN_STARTUP_PROBE=1");
  const std::string bare_web_view = build_path("tests/zun-minimal-webview");
  std::array<Start, kAtOnce> running;
  int started = 0;
  int finished = 0;
  std::vector<std::string> missed;
  while (finished < kStarts) {
    for (Start& slot : running) {
      if (!slot.process) {
        if (started == kStarts) continue;
        slot = {std::make_unique<ChildProcess>(ProcessOptions{.argv = {bare_web_view}, .extra_env = env}),
                Clock::now()};
        ++started;
        continue;
      }
      const std::string out = slot.process->read_stdout(5ms, kLastMark);
      const bool marked = out.find(kLastMark) != std::string::npos;
      if (!marked && Clock::now() - slot.began < kStartDeadline) continue;
      if (!marked) missed.push_back(out.empty() ? "(no marks)" : out);
      slot.process.reset();  // killed: the next start does not wait for an orderly end
      ++finished;
    }
  }
  EXPECT_TRUE(missed.empty()) << missed.size() << " of " << kStarts << " starts showed no \"frame\" mark; the first had:\n"
                              << (missed.empty() ? "" : missed.front());
}

}  // namespace
}  // namespace zun::test
