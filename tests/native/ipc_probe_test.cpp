// The IPC probe links the real command table and access policy: calls from
// either window, as the page makes them.
#include <gtest/gtest.h>

#include <sstream>

#include "support/desktop.hpp"

namespace zun::test {
namespace {

// Starts a new probe process with its own temporary home, feeds it the whole input on standard
// input and returns its standard output split at newlines. A bad exit status is reported with the
// error output but does not stop the caller, so a test must check the number of lines before it
// indexes them.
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
  // Ten calls, one per line, give ten answers in the same order. The second carries an argument
  // nobody asked for and the third has no argument text at all; both are still expected to
  // succeed.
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
    // Must stay fatal: the checks below index up to lines[9], which would read past the end of a
    // shorter vector.
    ASSERT_EQ(lines.size(), 10u) << window;
    EXPECT_EQ(lines[0], "OK null");
    EXPECT_EQ(lines[1], "OK null");
    EXPECT_EQ(lines[2], "OK null");
    // A plain unknown name is "not found", while a name with the plugin prefix is refused by the
    // policy.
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

// Builds one call whose payload is balanced brackets, so depth is the only ground for refusing it.
// A depth of 2 gives the payload [[]], three levels with the record around it.
std::string nested_emit(std::size_t payload_depth) {
  return "plugin:event|emit {\"event\":\"x\",\"payload\":" + std::string(payload_depth, '[') +
         std::string(payload_depth, ']') + "}\n";
}

TEST(IpcProbe, DeeplyNestedCallsAreRefusedAndTheProgramGoesOn) {
  // The outer record is one level: 255 inside it is the deepest accepted.
  const auto lines = probe("main", nested_emit(100000) + "keyring_get {\"service\":" + std::string(300, '[') +
                                       std::string(300, ']') + "}\n" + nested_emit(256) + nested_emit(255));
  // Four calls give five lines: one refusal for each of the first three, then an event line and an
  // answer for the accepted emit.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "ERR JSON nested deeper than 256 levels");
  EXPECT_EQ(lines[1], "ERR JSON nested deeper than 256 levels");
  EXPECT_EQ(lines[2], "ERR JSON nested deeper than 256 levels");
  EXPECT_TRUE(lines[3].starts_with("EVENT * x [[")) << lines[3].substr(0, 40);
  EXPECT_EQ(lines[4], "OK null");
}

// The explicit lengths 10 and 17 count the embedded zero byte and the newline. Built from the bare
// literal, each string would end at the zero byte and run into the next call.
TEST(IpcProbe, ErrorTextsCarryTheWholeNameEscaped) {
  const auto lines = probe("main", std::string("nope\0x {}\n", 10) + std::string("plugin:nope\0x {}\n", 17) +
                                       "say\"\\hi {}\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ERR Command nope\\u0000x not found");
  EXPECT_EQ(lines[1], "ERR Command plugin:nope\\u0000x not allowed by ACL");
  EXPECT_EQ(lines[2], "ERR Command say\\\"\\\\hi not found");
}

TEST(IpcProbe, ListsTheAllowedOperations) {
  const auto result = run_process({.argv = {build_path("tests/zun-ipc-probe"), "--acl-list"}}, 10s);
  EXPECT_EQ(result.status, 0);
  // One operation per line, so this pins the size of the list: a change that adds or removes an
  // allowed operation has to change this number too.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 100);
  EXPECT_NE(result.out.find("plugin:preview|render\n"), std::string::npos);
  EXPECT_NE(result.out.find("plugin:updater|check\n"), std::string::npos);
}

}  // namespace
}  // namespace zun::test
