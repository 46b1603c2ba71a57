// "--self-test" of the real program: one line of JSON, nothing left behind.
#include <gtest/gtest.h>

#include <regex>

#include "common/json.hpp"
#include "support/desktop.hpp"

namespace zun::test {
namespace {

// Lists folders as well as files, so even an empty folder left behind is noticed.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) out.push_back(entry.path());
  return out;
}

TEST(SelfTest, PrintsOneLineWithTheFiveKeysAndLeavesNothingBehind) {
  TempHome home;
  const auto tmp = home.root() / "tmp";
  // Lies inside the temporary home, so one listing at the end covers both places; this folder
  // itself is then the only entry expected.
  std::filesystem::create_directories(tmp);
  auto env = home.env();
  env.push_back("TMPDIR=" + tmp.string());
  env.push_back("DISPLAY=");  // no display needed
  // --toggle comes first on purpose: the self-test must still run and print its report.
  const auto result = run_process({.argv = {program_path(), "--toggle", "--self-test"}, .extra_env = env}, 30s);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The whole output has to match, so a second line or a log message before the JSON fails.
  ASSERT_TRUE(std::regex_match(result.out, std::regex("\\{[^\n]*\\}\n"))) << result.out;
  const Json report = parse_json(result.out);
  EXPECT_EQ(report["identifier"], "com.brivalo.desktop");
  EXPECT_EQ(report["keyring"], "ok");
  EXPECT_EQ(report["self_test"], "ok");
  EXPECT_EQ(report["stream"], "ok");
  EXPECT_TRUE(report["localHermes"].contains("source"));
  // With the five keys checked above, the count rules out any further one.
  EXPECT_EQ(report.size(), 5u);
  // Neither the user's folders nor the temporary directory keep anything.
  EXPECT_EQ(files_under(home.root()), (std::vector<std::filesystem::path>{tmp}));
}

TEST(SelfTest, AnUnusableTemporaryDirectoryFailsWithStatusOne) {
  TempHome home;
  auto env = home.env();
  // The folder is never created, so the program cannot make its temporary files.
  env.push_back("TMPDIR=" + (home.root() / "missing").string());
  const auto result = run_process({.argv = {program_path(), "--self-test"}, .extra_env = env}, 30s);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // The reason goes to stderr as a single line and stdout stays empty, so a caller never mistakes
  // a failure for a report.
  EXPECT_TRUE(std::regex_match(result.err, std::regex("self-test failed: [^\n]+\n"))) << result.err;
}

}  // namespace
}  // namespace zun::test
