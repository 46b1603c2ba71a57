// The page's own bootstrap and host-service ports in the real shell: a bundle
// of the page's probe module runs in the shell fixture and calls the native
// core through the window-wide ports, as the screens do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "support/alsa_test_config.hpp"
#include "support/desktop.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

class PageHostPorts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!has_display()) return;
    const char* source = std::getenv("ZUN_SOURCE_DIR");
    const std::string root = source ? source : ".";
    bundle_ = std::filesystem::temp_directory_path() / ("zun-shell-probe-" + std::to_string(::getpid()) + ".js");
    const auto built = run_process({.argv = {"/usr/bin/env", "node", root + "/frontend/ui/testing/bundleForShell.mjs",
                                             root + "/frontend/ui/testing/shellProbe.ts", bundle_.string()},
                                    .working_dir = root + "/frontend"},
                                   120s);
    bundle_error_ = built.status == 0 ? "" : "bundling the page probe failed: " + built.err + built.out;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove(bundle_, ignored);
  }

  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_EQ(bundle_error_, "");
  }

  Json run_suite(const std::string& suite, std::vector<std::string> extra_env = {}) {
    auto env = home_.env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    ChildProcess fixture(
        {.argv = {build_path("tests/zun-shell-fixture"), suite, "--script", bundle_.string()}, .extra_env = env});
    std::size_t offset = 0;
    const auto line = next_line(fixture, "REPORT ", offset, 60s);
    if (!line) {
      ADD_FAILURE() << "no report; stderr: " << fixture.stderr_text();
      return Json::object();
    }
    fixture.terminate();
    return Json::parse(*line);
  }

  TempHome home_;
  static std::filesystem::path bundle_;
  static std::string bundle_error_;
};

std::filesystem::path PageHostPorts::bundle_;
std::string PageHostPorts::bundle_error_;

TEST_F(PageHostPorts, PageReachesTheCoreThroughItsPorts) {
  const Json r = run_suite("ports");
  ASSERT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["inDesktopShell"], true);
  EXPECT_EQ(r["kvRead"], "значение");
  EXPECT_EQ(r["kvKeys"], Json::array({"probe"}));
  EXPECT_EQ(r["kvAfterRemove"], nullptr);
  EXPECT_EQ(r["kvInLocalStorage"], "значение");
  EXPECT_EQ(r["secretSet"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["secretRead"], (Json{{"ok", "s3cret ж"}}));
  EXPECT_EQ(r["secretDelete"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["secretAfterDelete"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["negativeOffset"],
            (Json{{"err", "invalid args `offset` for command `read_file_chunk`: invalid value: integer `-1`, expected u64"}}));
  EXPECT_EQ(r["missingValue"],
            (Json{{"err", "invalid args `value` for command `keyring_set`: command keyring_set missing required key value"}}));
}

TEST_F(PageHostPorts, CaptureFramesReachTheMainWindowsPage) {
  const AlsaTestConfig alsa;
  const Json r = run_suite("capture", {alsa.env()});
  ASSERT_FALSE(r.contains("error")) << r.dump();
  ASSERT_TRUE(r["devices"].contains("ok")) << r["devices"];
  Json inputs = Json::array();
  for (const auto& device : r["devices"]["ok"]["inputs"]) inputs.push_back(device["id"]);
  EXPECT_EQ(inputs, Json::array({"in:default:0", "in:null:0", "in:tone:0", "in:recorder:0"}));
  EXPECT_EQ(r["selected"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["started"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["stopped"], (Json{{"ok", nullptr}}));
  EXPECT_GE(r["count"].get<int>(), 30) << r.dump();
  EXPECT_EQ(r["afterStop"], 0);
  EXPECT_EQ(r["inOrder"], true);
  EXPECT_GT(r["loudest"].get<double>(), 0.05);  // the tone file, not silence
  EXPECT_EQ(r["first"]["sampleRate"], 16000) << r["first"];
  EXPECT_EQ(r["first"]["samples"], 320) << r["first"];
  EXPECT_EQ(r["first"]["pcmLength"], 856) << r["first"];  // 640 bytes in base64
}

}  // namespace
}  // namespace zun::test
