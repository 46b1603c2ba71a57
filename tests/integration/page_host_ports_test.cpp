// The page's own bootstrap and host-service ports in the real shell: a bundle
// of the page's probe module runs in the shell fixture and calls the native
// core through the window-wide ports, as the screens do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/alsa_test_config.hpp"
#include "support/desktop.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// The probe is bundled once for the whole suite and kept in a temporary file. Each test then
// starts its own shell fixture with that bundle through run_suite and compares the JSON report
// that comes back.
class PageHostPorts : public ::testing::Test {
 protected:
  static std::string source_root() {
    const char* source = std::getenv("ZUN_SOURCE_DIR");
    return source ? source : ".";
  }

  static void SetUpTestSuite() {
    // Every test is skipped without a display, so the costly bundling is left out too.
    if (!has_display()) return;
    const std::string root = source_root();
    // The process id keeps test programs running at the same time from overwriting each other's
    // bundle.
    bundle_ = std::filesystem::temp_directory_path() / ("zun-shell-probe-" + std::to_string(::getpid()) + ".js");
    const auto built = run_process({.argv = {"/usr/bin/env", "node", root + "/frontend/testing/bundleForShell.mjs",
                                             root + "/frontend/testing/shellProbe.ts", bundle_.string()},
                                    .working_dir = root + "/frontend"},
                                   120s);
    // The outcome is kept as text for SetUp, which requires it to be empty. A failed bundling
    // therefore fails each test with the bundler's own output.
    bundle_error_ = built.status == 0 ? "" : "bundling the page probe failed: " + built.err + built.out;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // The overload with an error code does not throw, so a bundle that was never written does no
    // harm here.
    std::filesystem::remove(bundle_, ignored);
  }

  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_EQ(bundle_error_, "");
  }

  // Runs one named suite of the probe to its report. The extra arguments follow the script's path,
  // which is how the call test hands over its pairing value.
  Json run_suite(const std::string& suite, std::vector<std::string> extra_env = {},
                 const std::vector<std::string>& extra_args = {}) {
    auto env = home_.env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv{build_path("tests/zun-shell-fixture"), suite, "--script", bundle_.string()};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    ChildProcess fixture({.argv = argv, .extra_env = env});
    std::size_t offset = 0;
    const auto line = next_line(fixture, "REPORT ", offset, 60s);
    if (!line) {
      // The ASSERT macros return nothing and so cannot be used in a function that returns a value;
      // the failure is recorded and an empty object handed back.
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
  // The Cyrillic value shows that text outside ASCII survives the way to the core and back.
  EXPECT_EQ(r["kvRead"], "значение");
  EXPECT_EQ(r["kvKeys"], Json::array({"probe"}));
  EXPECT_EQ(r["kvAfterRemove"], nullptr);
  EXPECT_EQ(r["kvInLocalStorage"], "значение");
  // Answers come as an object with either "ok" or "err". The extra parentheses are needed because
  // the preprocessor would split the macro's arguments at commas inside braces.
  EXPECT_EQ(r["secretSet"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["secretRead"], (Json{{"ok", "s3cret ж"}}));
  EXPECT_EQ(r["secretDelete"], (Json{{"ok", nullptr}}));
  // Reading a secret that is gone is an answer of null, not an error.
  EXPECT_EQ(r["secretAfterDelete"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["negativeOffset"],
            (Json{{"err", "invalid args `offset` for command `read_file_chunk`: invalid value: integer `-1`, expected u64"}}));
  EXPECT_EQ(r["slice"], (Json{{"ok", {2, 3, 4, 5, 6}}}));
  // A slice that reaches past the end is cut short: only the last two bytes come back, without an
  // error.
  EXPECT_EQ(r["sliceAtEnd"], (Json{{"ok", {8, 9}}}));
  ASSERT_TRUE(r["sliceRefused"].contains("err")) << r["sliceRefused"];
  // The wording is left open here, but both ways of reading must refuse with the same one.
  EXPECT_EQ(r["sliceRefused"], r["chunkRefused"]);
  EXPECT_EQ(r["sliceTooLong"], (Json{{"err", "chunk exceeds 8 MiB"}}));
  // Not served at all: fetch() fails rather than answering a status.
  EXPECT_TRUE(r["sliceWithoutHeader"].contains("err")) << r["sliceWithoutHeader"];
  EXPECT_EQ(r["missingValue"],
            (Json{{"err", "invalid args `value` for command `keyring_set`: command keyring_set missing required key value"}}));
}

// The page writes a slice as the body of a request on its own scheme, and the
// core writes it under the rules of write_file_chunk: the same answer, the
// same staged versions, the same refusals in the same words.
TEST_F(PageHostPorts, SlicesWrittenOverThePageSchemeFollowTheCommandsRules) {
  const Json r = run_suite("writes");
  ASSERT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["counts"], Json::array({3, 2, 0, 1}));
  EXPECT_TRUE(r["beforeLast"].contains("err")) << r["beforeLast"];
  EXPECT_EQ(r["written"], (Json{{"ok", {1, 2, 3, 4, 5}}}));
  EXPECT_EQ(r["inPlace"], (Json{{"ok", {1, 9, 3, 4, 5}}}));
  // The two results share no value, 10 to 13 in one and 20 to 23 in the other, so bytes landing in
  // the wrong place would show.
  EXPECT_EQ(r["together"], Json::array({Json{{"ok", {10, 10, 11, 11, 12, 12, 13, 13}}},
                                        Json{{"ok", {20, 20, 21, 21, 22, 22, 23, 23}}}}));
  const Json refusals[] = {{{"err", "absolute path was not handed out by this program"}},
                           {{"err", "path is outside the page's own storage"}},
                           {{"err", "path must not contain \".\" or \"..\" segments"}}};
  // Fatal, because the loop below indexes the page's answers by the position of the expected
  // refusals.
  ASSERT_EQ(r["refusedWrites"].size(), std::size(refusals)) << r["refusedWrites"];
  for (std::size_t i = 0; i < std::size(refusals); ++i) {
    EXPECT_EQ(r["refusedWrites"][i]["scheme"], refusals[i]) << i;
    EXPECT_EQ(r["refusedWrites"][i]["command"], refusals[i]) << i;
  }
  // The body's limit is the command's: 8 MiB, and one byte more is refused unwritten.
  EXPECT_EQ(r["eightMiB"], (Json{{"ok", 8 * 1024 * 1024}}));
  EXPECT_EQ(r["longer"], (Json{{"err", "chunk too large"}}));
  EXPECT_TRUE(r["nineLeft"].contains("err")) << r["nineLeft"];
  const Json& raw = r["raw"];
  // The body of a raw answer is text, hence the string "2" and not a number.
  EXPECT_EQ(raw["put"], (Json{{"ok", {200, "2"}}}));
  EXPECT_TRUE(raw["withoutHeader"].contains("err")) << raw["withoutHeader"];
  // Four different faults, one answer: the status and the text are the same for each.
  for (const char* refused : {"get", "post", "withoutMore", "badOffset"}) {
    EXPECT_EQ(raw[refused], (Json{{"ok", {400, "invalid file write request"}}})) << refused;
  }
  EXPECT_EQ(r["rawLeft"], (Json{{"ok", {7, 7}}}));
}

TEST_F(PageHostPorts, CaptureFramesReachTheMainWindowsPage) {
  const AlsaTestConfig alsa;
  const Json r = run_suite("capture", {alsa.env()});
  ASSERT_FALSE(r.contains("error")) << r.dump();
  ASSERT_TRUE(r["devices"].contains("ok")) << r["devices"];
  Json inputs = Json::array();
  // Only the ids are collected; comparing the whole array then also proves that there is exactly
  // one input.
  for (const auto& device : r["devices"]["ok"]["inputs"]) inputs.push_back(device["id"]);
  EXPECT_EQ(inputs, Json::array({"in:tone:0"}));
  EXPECT_EQ(r["selected"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["started"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["stopped"], (Json{{"ok", nullptr}}));
  // At 320 samples a frame and 16000 samples a second a frame lasts 20 ms, so 30 frames are 600 ms
  // of sound.
  EXPECT_GE(r["count"].get<int>(), 30) << r.dump();
  EXPECT_EQ(r["afterStop"], 0);
  EXPECT_EQ(r["inOrder"], true);
  EXPECT_GT(r["loudest"].get<double>(), 0.05);  // the tone file, not silence
  EXPECT_EQ(r["first"]["sampleRate"], 16000) << r["first"];
  EXPECT_EQ(r["first"]["samples"], 320) << r["first"];
  // 320 samples of two bytes make 640 bytes; base64 turns each started group of three into four
  // characters, so 214 groups give 856.
  EXPECT_EQ(r["first"]["pcmLength"], 856) << r["first"];  // 640 bytes in base64
}

// A call placed by the page's own call module in the shell, on the native audio
// engine, with the agent double on the other end (driven by a small script).
TEST_F(PageHostPorts, CallOnTheNativeAudioEngineReachesTheAgentAndPlaysItsReply) {
  const AlsaTestConfig alsa;
  ChildProcess agent({.argv = {"/usr/bin/env", "node", source_root() + "/frontend/testing/callAgentDriver.mjs"}});
  // Both reads of the agent's output share this offset, so the search for the result goes on after
  // the pairing line.
  std::size_t agent_offset = 0;
  const auto paired = next_line(agent, "AGENT ", agent_offset, 30s);
  ASSERT_TRUE(paired) << agent.stdout_text() << agent.stderr_text();

  // The agent has to be up first, as its pairing line is the value the page calls with. This
  // returns only once the page has reported, and the agent's result is read after that.
  const Json page = run_suite("call", {alsa.env()}, {"--value", *paired});
  const auto result_line = next_line(agent, "RESULT ", agent_offset, 30s);
  ASSERT_TRUE(result_line) << agent.stdout_text() << agent.stderr_text();
  const Json result = Json::parse(*result_line);

  ASSERT_FALSE(page.contains("error")) << page.dump();
  ASSERT_FALSE(result.contains("error")) << result.dump() << "\npage: " << page.dump();
  EXPECT_EQ(page["selected"], (Json{{"ok", nullptr}}));
  EXPECT_GE(page["captured"].get<int>(), 25) << "capture frames came from the native engine";
  EXPECT_EQ(page["voiceError"], "");
  ASSERT_GE(page["rendered"].size(), 2U) << page.dump();
  for (const auto& report : page["rendered"]) EXPECT_EQ(report["flushed"], false) << report;
  // What follows "speaking" depends on when the hang-up lands.
  const auto& states = page["states"];
  // Fatal, because the next check takes the first four states by iterator and needs them to exist.
  ASSERT_GE(states.size(), 4U) << states;
  EXPECT_EQ(Json(std::vector<Json>(states.begin(), states.begin() + 4)),
            Json::array({"idle", "connecting", "listening", "speaking"}));

  EXPECT_EQ(result["start"]["audio_caps"], (Json{{"sample_rate", 16000}, {"channels", 1}, {"encoding", "pcm_s16le"}}));
  Json first_seqs = Json::array();
  // The expected numbers are 0 to 24 in order, so a lost, repeated or swapped frame among the
  // first 25 fails the comparison.
  for (int seq = 0; seq < 25; ++seq) first_seqs.push_back(seq);
  EXPECT_EQ(result["seqs"], first_seqs);
  EXPECT_EQ(result["captureSamples"], Json::array({320}));
  EXPECT_EQ(result["seqFaults"], 0);
  EXPECT_EQ(result["played"]["response_id"], "resp-1") << result["played"];

  // The reply reached the speaker: the recording device holds sound, not silence.
  std::ifstream recording(alsa.recording(), std::ios::binary);
  // The parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string played((std::istreambuf_iterator<char>(recording)), std::istreambuf_iterator<char>());
  EXPECT_GT(played.size(), 0U);
  // Digital silence in signed 16-bit samples is all zero bytes, so a single other byte is enough
  // to show that something was played.
  EXPECT_NE(played.find_first_not_of('\0'), std::string::npos);
}

}  // namespace
}  // namespace zun::test
