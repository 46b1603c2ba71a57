// The IPC probe links the real command table and access policy: calls from
// either window, as the page makes them.
#include <gtest/gtest.h>

#include <sstream>

#include "support/desktop.hpp"

namespace zun::test {
namespace {

std::vector<std::string> probe(const std::string& window, const std::string& input) {
  TempHome home;
  const auto result = run_process(
      {.argv = {build_path("tests/zun-ipc-probe"), "--window", window}, .extra_env = home.env()}, 20s, input);
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> lines;
  std::istringstream stream(result.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(IpcProbe, CommandsAndPolicyAnswerAlikeFromBothWindows) {
  const std::string input =
      "show_main_window {}\n"
      "toggle_quick_launcher {\"extra\":1}\n"
      "hide_quick_launcher\n"
      "no_such_command {}\n"
      "plugin:shell|open {\"path\":\"https://example.invalid\"}\n"
      "plugin:window|show {}\n"
      "plugin:fs|read_file {}\n"
      "plugin:clipboard-manager|write_text {\"text\":\"x\"}\n"
      "plugin:window|internal_toggle_maximize {}\n"
      "plugin:updater|install {}\n";
  for (const char* window : {"main", "quick-launcher"}) {
    const auto lines = probe(window, input);
    ASSERT_EQ(lines.size(), 10u) << window;
    EXPECT_EQ(lines[0], "OK null");
    EXPECT_EQ(lines[1], "OK null");
    EXPECT_EQ(lines[2], "OK null");
    EXPECT_EQ(lines[3], "ERR Command no_such_command not found");
    EXPECT_EQ(lines[4], "ERR Command plugin:shell|open not allowed by ACL");
    EXPECT_EQ(lines[5], "ERR Command plugin:window|show not allowed by ACL");
    EXPECT_EQ(lines[6], "ERR Command plugin:fs|read_file not allowed by ACL");
    EXPECT_EQ(lines[7], "OK null");
    EXPECT_EQ(lines[8], "OK null");
    // The updater serves only its check; the others fail plainly, not by the policy.
    EXPECT_TRUE(lines[9].starts_with("ERR ")) << lines[9];
    EXPECT_EQ(lines[9].find("not allowed by ACL"), std::string::npos) << lines[9];
  }
}

TEST(IpcProbe, ListsTheAllowedOperations) {
  const auto result = run_process({.argv = {build_path("tests/zun-ipc-probe"), "--acl-list"}}, 10s);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 99);
  EXPECT_NE(result.out.find("plugin:updater|check\n"), std::string::npos);
}

}  // namespace
}  // namespace zun::test
