// Rules of the shell that need no window: where navigation may go, which
// links the system opener gets, the update manifest, the command-line switches.
#include <gtest/gtest.h>

#include "shell/bridge_script.hpp"
#include "shell/page_scheme.hpp"
#include "shell/shell_runner.hpp"
#include "shell/update_manifest.hpp"
#include "shell/web_window.hpp"

namespace zun {
namespace {

TEST(ShellRules, NavigationStaysOnOurPage) {
  EXPECT_TRUE(is_allowed_navigation("zun-app://app/index.html"));
  EXPECT_TRUE(is_allowed_navigation("zun-app://app/index.html?window=quick-launcher"));
  EXPECT_TRUE(is_allowed_navigation("about:srcdoc"));
  EXPECT_TRUE(is_allowed_navigation("blob:zun-app://app/1234"));
  EXPECT_FALSE(is_allowed_navigation("zun-app://other/index.html"));
  EXPECT_FALSE(is_allowed_navigation("zun-app://app.evil/index.html"));
  EXPECT_FALSE(is_allowed_navigation("https://example.invalid/"));
  EXPECT_FALSE(is_allowed_navigation("file:///etc/passwd"));
  EXPECT_FALSE(is_allowed_navigation("zun://pair?x"));
}

TEST(ShellRules, OnlyWebMailAndTelegramLinksGoToTheSystemOpener) {
  for (const char* uri : {"https://a.example/", "http://a.example/", "HTTPS://a.example/", "mailto:a@b.example",
                          "tg://resolve?domain=x"}) {
    EXPECT_TRUE(is_external_link(uri)) << uri;
  }
  for (const char* uri : {"file:///etc/passwd", "javascript:alert(1)", "zun-app://app/", "smb://host/share",
                          "https:", "data:text/html,x", "no-scheme"}) {
    EXPECT_FALSE(is_external_link(uri)) << uri;
  }
}

TEST(ShellRules, BridgeTokensAreFreshAndEvents) {
  const std::string first = new_bridge_token();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, new_bridge_token());
  EXPECT_NE(bridge_script(first).find('"' + first + '"'), std::string::npos);
  EXPECT_EQ(event_dispatch_script("zun://deep-link", "\"zun://pair?x\""),
            "window.__ZUN_IPC__&&window.__ZUN_IPC__.__dispatch(\"zun://deep-link\",\"zun://pair?x\");");
}

TEST(ShellRules, SwitchesCountOnlyAsWholeArguments) {
  EXPECT_TRUE(has_switch({"zun-desktop", "x", "--toggle"}, "--toggle"));
  EXPECT_TRUE(has_switch({"--self-test"}, "--self-test"));
  EXPECT_FALSE(has_switch({"zun-desktop", "--toggle=1", "--TOGGLE", "-toggle"}, "--toggle"));
}

TEST(UpdateManifest, ComparesVersions) {
  struct Case {
    const char* left;
    const char* right;
    int expected;
  } cases[] = {{"1.0.0", "1.0.0", 0}, {"1.0.1", "1.0.0", 1},   {"1.10.0", "1.9.9", 1}, {"v2.0", "1.9.9", 1},
               {"1.0", "1.0.0", 0},   {"1.0.0-beta", "1.0.0", -1}, {"0.9.9", "1.0.0", -1}};
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.left, c.right), c.expected) << c.left << " " << c.right;
  EXPECT_THROW(compare_versions("one", "1.0"), Error);
  EXPECT_THROW(compare_versions("1..0", "1.0"), Error);
}

TEST(UpdateManifest, OffersOnlyANewerVersionWithAPackageForThisMachine) {
  const std::string newer = R"({"version":"1.2.0","notes":"Исправления","pub_date":"2026-01-01T00:00:00Z",
    "platforms":{"linux-x86_64":{"signature":"s","url":"https://x.example/a.deb"}}})";
  const Json update = update_from_manifest(newer, "1.0.0", "linux-x86_64");
  EXPECT_EQ(update["version"], "1.2.0");
  EXPECT_EQ(update["body"], "Исправления");
  EXPECT_EQ(update["currentVersion"], "1.0.0");
  EXPECT_EQ(update["available"], true);
  EXPECT_TRUE(update_from_manifest(newer, "1.2.0", "linux-x86_64").is_null());
  EXPECT_TRUE(update_from_manifest(R"({"version":"0.9.0"})", "1.0.0", "linux-x86_64").is_null());
  EXPECT_THROW(update_from_manifest(newer, "1.0.0", "linux-aarch64"), Error);
  EXPECT_THROW(update_from_manifest("not json", "1.0.0", "linux-x86_64"), Error);
  EXPECT_THROW(update_from_manifest(R"({"notes":"x"})", "1.0.0", "linux-x86_64"), Error);
}

}  // namespace
}  // namespace zun
