#include "common/child_process.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "support/temp_folder.hpp"

namespace zun {
namespace {

using namespace std::chrono_literals;

// A child that writes far more to its error stream than a pipe holds before
// it writes its answer: read one stream at a time and it would stall until
// the limit killed it.
TEST(ChildProcess, FloodOnTheErrorStreamDoesNotStallTheOutput) {
  const ChildOutput ended = run_child({.argv = {"sh", "-c", "head -c 1000000 /dev/zero >&2; echo answer"},
                                       .limit = 60s});
  EXPECT_EQ(ended.output, "answer\n");
  EXPECT_EQ(ended.errors.size(), 1000000u);
}

TEST(ChildProcess, EachStreamKeepsAtMostItsCap) {
  const ChildOutput ended =
      run_child({.argv = {"sh", "-c", "head -c 100000 /dev/zero; head -c 100000 /dev/zero >&2"}, .output_cap = 10});
  EXPECT_EQ(ended.output.size(), 10u);
  EXPECT_EQ(ended.errors.size(), 10u);
}

struct FailureCase {
  const char* name;
  ChildProcess child;
  ChildError::Kind kind;
  std::string text;
  std::string collected_output;
};

class ChildFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ChildFailure, SaysWhatWentWrong) {
  try {
    run_child(GetParam().child);
    FAIL() << "the child did not fail";
  } catch (const ChildError& failure) {
    EXPECT_EQ(failure.kind(), GetParam().kind);
    EXPECT_EQ(std::string(failure.what()), GetParam().text);
    EXPECT_EQ(failure.collected().output, GetParam().collected_output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildFailure,
    testing::Values(
        FailureCase{"Missing", {.argv = {"zun-no-such-tool", "--help"}}, ChildError::Kind::not_found,
                    "zun-no-such-tool not found", ""},
        FailureCase{"MissingByPath", {.argv = {"/nonexistent/zun-tool"}}, ChildError::Kind::not_found,
                    "/nonexistent/zun-tool not found", ""},
        // The grandchild keeps the pipes open too: the limit still ends the wait.
        FailureCase{"HangsPastItsLimit",
                    {.argv = {"sh", "-c", "echo started; exec sleep 600"}, .limit = 300ms},
                    ChildError::Kind::timed_out,
                    "sh timed out",
                    "started\n"},
        FailureCase{"NonZeroStatus", {.argv = {"sh", "-c", "echo partial; exit 3"}}, ChildError::Kind::failed,
                    "sh failed with status 3", "partial\n"},
        FailureCase{"KilledBySignal", {.argv = {"sh", "-c", "kill -9 $$"}}, ChildError::Kind::failed,
                    "sh ended by signal 9", ""}),
    [](const testing::TestParamInfo<FailureCase>& test_case) { return std::string(test_case.param.name); });

// The screenshot tools are looked up in the PATH they are given, not ours.
TEST(ChildProcess, LooksTheProgramUpInTheChildsPath) {
  test::TempFolder folder;
  test::write_text(folder / "zun-stub-tool", "#!/bin/sh\necho \"$PATH\"\n");
  ::chmod((folder / "zun-stub-tool").c_str(), 0755);
  const std::string path = folder.path().string();
  EXPECT_EQ(run_child({.argv = {"zun-stub-tool"}, .environment = {{"PATH", path}}}).output, path + "\n");
  EXPECT_THROW(run_child({.argv = {"zun-stub-tool"}}), ChildError);
  // Not executable is as good as missing.
  ::chmod((folder / "zun-stub-tool").c_str(), 0644);
  EXPECT_THROW(run_child({.argv = {"zun-stub-tool"}, .environment = {{"PATH", path}}}), ChildError);
}

TEST(ChildProcess, ReadsNothingFromOurStandardInput) {
  EXPECT_EQ(run_child({.argv = {"sh", "-c", "cat; echo end"}, .limit = 60s}).output, "end\n");
}

}  // namespace
}  // namespace zun
