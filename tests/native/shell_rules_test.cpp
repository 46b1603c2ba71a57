// Rules of the shell that need no window: where navigation may go, which
// links the system opener gets, the update manifest, the command-line switches.
#include <gtest/gtest.h>

#include <fstream>

#include "app/program.hpp"
#include "shell/bridge_message.hpp"
#include "shell/bridge_script.hpp"
#include "shell/event_batch.hpp"
#include "shell/held_events.hpp"
#include "shell/page_restarts.hpp"
#include "shell/page_scheme.hpp"
#include "shell/software_gl.hpp"
#include "shell/update_manifest.hpp"
#include "shell/web_window.hpp"
#include "support/temp_folder.hpp"

namespace zun {
namespace {

// Scheme and host must both match exactly: "app.evil" only begins like our host, and zun: is a
// different scheme from zun-app:. A blob address is judged by the origin inside it.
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

TEST(ShellRules, TheTopFrameShowsOnlyOurPage) {
  EXPECT_TRUE(is_own_top_document("zun-app://app/index.html?window=quick-launcher"));
  // Allowed in frames (previews), never as the window's document.
  for (const char* uri : {"about:blank", "about:srcdoc", "blob:zun-app://app/1234", "data:text/html,x"}) {
    EXPECT_TRUE(is_allowed_navigation(uri)) << uri;
    EXPECT_FALSE(is_own_top_document(uri)) << uri;
  }
}

TEST(ShellRules, BridgeMessagesNeedThisLoadsTokenAndAShallowRecord) {
  const std::string token = "t0k";
  // 300 nested arrays, well over the limit of 256 levels named in the expected message.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // Wrong token, missing token, wrong types and broken JSON all get the same text, so the reply
  // does not tell the page which part was wrong. Excessive depth is reported even with a wrong
  // token, because the nesting is checked before the token is read.
  const struct {
    std::string text;
    const char* refusal;  // nullptr: decoded
  } cases[] = {
      {R"({"token":"t0k","cmd":"echo","args":{"a":1}})", nullptr},
      {R"({"token":"t0k","cmd":"echo"})", nullptr},
      {R"({"token":"t0k","cmd":"echo","args":null})", nullptr},
      {R"({"token":"t0k","cmd":"echo","bytes":"AQ=="})", nullptr},
      {R"({"token":"other","cmd":"echo"})", "IPC call refused"},
      {R"({"token":1,"cmd":"echo"})", "IPC call refused"},
      {R"({"cmd":"echo"})", "IPC call refused"},
      {R"({"token":"t0k","cmd":5})", "IPC call refused"},
      {R"(["t0k","echo"])", "IPC call refused"},
      {"{not json", "IPC call refused"},
      {R"({"token":"t0k","cmd":"echo","args":)" + deep + "}", "JSON nested deeper than 256 levels"},
      {R"({"token":"guess","cmd":"echo","args":)" + deep + "}", "JSON nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    // The result is either a decoded call or the refusal text; the window name is passed in by the
    // caller and not taken from the message.
    const auto decoded = decode_bridge_message(c.text, token, "main");
    if (c.refusal == nullptr) {
      ASSERT_TRUE(std::holds_alternative<IpcCall>(decoded)) << c.text;
      const IpcCall& call = std::get<IpcCall>(decoded);
      EXPECT_EQ(call.name, "echo");
      EXPECT_EQ(call.origin.window, "main");
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << c.text;
      EXPECT_EQ(std::get<std::string>(decoded), c.refusal) << c.text;
    }
  }
  const auto call = std::get<IpcCall>(decode_bridge_message(R"({"token":"t0k","cmd":"x","args":{"a":1}})", token, "main"));
  EXPECT_EQ(call.record, (Json{{"a", 1}}));
  // Missing args become an empty object, so a command without arguments still gets a record. A
  // message with bytes has no record at all, as the next check shows.
  EXPECT_EQ(std::get<IpcCall>(decode_bridge_message(R"({"token":"t0k","cmd":"x"})", token, "main")).record,
            Json::object());
  EXPECT_EQ(std::get<IpcCall>(decode_bridge_message(R"({"token":"t0k","cmd":"x","bytes":""})", token, "main")).record,
            std::nullopt);
}

TEST(ShellRules, OnlyTheNewestHeldEventsAreKept) {
  HeldEvents held;
  int dropped = 0;
  // hold() returns true when it had to drop an older event to make room.
  for (int i = 0; i < 300; ++i) dropped += held.hold({"main", "zun://deep-link", std::to_string(i)}) ? 1 : 0;
  EXPECT_FALSE(held.hold({"main", "other", "x"}));  // counted per window and event
  // The expected payloads 296 to 299 mean a limit of 4, so 300 events cost 296 drops. The extra
  // event under another name is held without pushing one out.
  EXPECT_EQ(dropped, 300 - static_cast<int>(HeldEvents::kMaxPerEvent));
  std::vector<std::string> payloads;
  for (auto& event : held.release("main", "zun://deep-link")) payloads.push_back(event.payload_json);
  EXPECT_EQ(payloads, (std::vector<std::string>{"296", "297", "298", "299"}));
  // release() hands the events over and forgets them, so none is delivered twice; other names are
  // untouched.
  EXPECT_TRUE(held.release("main", "zun://deep-link").empty());
  EXPECT_EQ(held.release("main", "other").size(), 1u);
}

TEST(ShellRules, EventsQueuedTogetherReachThePageInOneCallInOrder) {
  EventBatch batch;
  // Sound events wait for company; the others ride along.
  EXPECT_EQ(batch.add("zun://audio-capture", R"({"seq":0})"), Delivery::kAfterPacedWait);
  for (int i = 1; i < 12; ++i) {
    const char* event = i % 3 == 0 ? "zun://audio-rendered" : "zun://audio-capture";
    EXPECT_EQ(batch.add(event, "{\"seq\":" + std::to_string(i) + "}"), Delivery::kAlreadyScheduled);
  }
  const std::vector<QueuedEvent> taken = batch.take();
  EXPECT_TRUE(batch.empty());

  // What the page's script sees: every event once, under "0".."11", in queueing order.
  const std::unique_ptr<GVariant, decltype(&g_variant_unref)> packed(g_variant_ref_sink(pack_event_batch(taken)),
                                                                      &g_variant_unref);
  // The format "x" writes 64 bits, so the variable has to be a gint64.
  gint64 count = 0;
  ASSERT_TRUE(g_variant_lookup(packed.get(), "count", "x", &count));
  EXPECT_EQ(count, 12);
  const std::unique_ptr<GVariant, decltype(&g_variant_unref)> events(
      g_variant_lookup_value(packed.get(), "batch", G_VARIANT_TYPE_VARDICT), &g_variant_unref);
  ASSERT_TRUE(events);
  EXPECT_EQ(g_variant_n_children(events.get()), 12u);
  for (int i = 0; i < 12; ++i) {
    const std::unique_ptr<GVariant, decltype(&g_variant_unref)> one(
        g_variant_lookup_value(events.get(), std::to_string(i).c_str(), G_VARIANT_TYPE_VARDICT), &g_variant_unref);
    ASSERT_TRUE(one) << i;
    // "&s" lends pointers into the variant instead of copying; they are valid only while `one`
    // lives and must not be freed.
    const char* event = nullptr;
    const char* payload = nullptr;
    ASSERT_TRUE(g_variant_lookup(one.get(), "event", "&s", &event));
    ASSERT_TRUE(g_variant_lookup(one.get(), "payload", "&s", &payload));
    // Event 0 was added separately as a capture event, although 0 is divisible by 3, hence the
    // extra condition.
    EXPECT_STREQ(event, i % 3 == 0 && i > 0 ? "zun://audio-rendered" : "zun://audio-capture");
    EXPECT_EQ(std::string(payload), "{\"seq\":" + std::to_string(i) + "}");
  }
}

// A main loop held back a second has fifty microphone frames waiting: the page
// refuses a 33rd frame queued within one script call, so they go in several.
TEST(ShellRules, AFullBatchGoesInCallsTheMicrophoneQueueCanTake) {
  EventBatch batch;
  for (int i = 0; i < 50; ++i) batch.add("zun://audio-capture", "{\"seq\":" + std::to_string(i) + "}");
  std::vector<std::string> delivered;
  // take() removes what it returns and may leave a rest, so the caller repeats it until the batch
  // is empty. Fifty frames need at least two calls.
  while (!batch.empty()) {
    const std::vector<QueuedEvent> call = batch.take();
    EXPECT_LE(call.size(), 32u);
    for (const QueuedEvent& one : call) delivered.push_back(one.payload_json);
  }
  ASSERT_EQ(delivered.size(), 50u);
  // Splitting must neither lose, repeat nor reorder a frame.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(delivered[i], "{\"seq\":" + std::to_string(i) + "}");
}

TEST(ShellRules, OnlySoundEventsWaitForTheNextOne) {
  struct Case {
    const char* name;
    std::vector<const char*> events;
    std::vector<Delivery> expected;
  };
  // In the first case the sound waits, then the deep link brings delivery forward to the end of
  // the turn and the last sound finds that already scheduled. In the second the earlier delivery
  // is planned from the start, so nothing after it changes the plan.
  const Case cases[] = {
      {"another event goes at turn end and takes the waiting sound with it",
       {"zun://audio-capture", "zun://deep-link", "zun://audio-rendered"},
       {Delivery::kAfterPacedWait, Delivery::kAtTurnEnd, Delivery::kAlreadyScheduled}},
      {"sound after another event does not hold it back",
       {"zun://deep-link", "zun://audio-capture", "zun://deep-link"},
       {Delivery::kAtTurnEnd, Delivery::kAlreadyScheduled, Delivery::kAlreadyScheduled}},
  };
  for (const Case& one : cases) {
    EventBatch batch;
    std::vector<Delivery> got;
    for (const char* event : one.events) got.push_back(batch.add(event, "{}"));
    EXPECT_EQ(got, one.expected) << one.name;
    EXPECT_EQ(batch.take().size(), one.events.size()) << one.name;
    // Emptying the batch also clears its schedule; otherwise the next event would count on a
    // delivery that has already happened.
    EXPECT_EQ(batch.add("zun://audio-capture", "{}"), Delivery::kAfterPacedWait) << one.name << ": a new batch waits again";
  }
}

TEST(ShellRules, APageThatKeepsDyingReloadsThreeTimesAMinute) {
  using std::chrono::seconds;
  // The time is passed in, so the test covers minutes without sleeping.
  const auto start = PageRestarts::Clock::now();
  // Seconds after the start at which the page died, and whether it reloads.
  const struct {
    std::vector<int> deaths;
    std::vector<bool> reloads;
  } cases[] = {
      {{0, 5, 10, 15}, {true, true, true, false}},
      {{0, 5, 10, 59, 60}, {true, true, true, false, true}},  // the first reload is a minute old at 60
      {{0, 100, 200, 300, 400}, {true, true, true, true, true}},
      {{0, 1, 2, 3, 4, 62}, {true, true, true, false, false, true}},  // a refusal is not counted
  };
  for (const auto& c : cases) {
    PageRestarts restarts;
    std::vector<bool> got;
    // In the second case the reload at 0 is 59 seconds old at 59 and still counts, but no longer
    // at 60. In the last, 3 and 4 are refused and not recorded, so at 62 the reloads at 0, 1 and 2
    // have all expired.
    for (const int at : c.deaths) got.push_back(restarts.reload_allowed(start + seconds(at)));
    EXPECT_EQ(got, c.reloads) << ::testing::PrintToString(c.deaths);
  }
  PageRestarts restarts;
  // Three reloads at the same instant use up the allowance, so the next is refused until reset()
  // forgets them.
  for (int i = 0; i < 3; ++i) restarts.reload_allowed(start);
  EXPECT_FALSE(restarts.reload_allowed(start));
  restarts.reset();  // the person pressed the restart button
  EXPECT_TRUE(restarts.reload_allowed(start));
}

TEST(ShellRules, SoftwareGlIsAMachineWithoutAUsableRenderNode) {
  const test::TempFolder dri;
  EXPECT_TRUE(only_software_gl(dri / "missing", ""));
  // Opening the stream creates an empty file; the presence of the name is all that is needed here.
  std::ofstream(dri / "card0");  // a display controller alone renders nothing
  EXPECT_TRUE(only_software_gl(dri.path(), ""));
  std::ofstream(dri / "renderD128");
  EXPECT_FALSE(only_software_gl(dri.path(), ""));
  // A forcing value wins even over a render node that exists, while "0" and "false" leave the
  // decision to the folder.
  for (const char* forced : {"1", "true", "yes"}) EXPECT_TRUE(only_software_gl(dri.path(), forced)) << forced;
  for (const char* not_forced : {"0", "false"}) EXPECT_FALSE(only_software_gl(dri.path(), not_forced)) << not_forced;
}

TEST(ShellRules, OnlyWebMailAndTelegramLinksGoToTheSystemOpener) {
  // Schemes are compared without regard to case, as the capital HTTPS shows.
  for (const char* uri : {"https://a.example/", "http://a.example/", "HTTPS://a.example/", "mailto:a@b.example",
                          "tg://resolve?domain=x"}) {
    EXPECT_TRUE(is_external_link(uri)) << uri;
  }
  // A scheme alone is not enough: "https:" with nothing behind it is refused. The page's own
  // scheme is not external either.
  for (const char* uri : {"file:///etc/passwd", "javascript:alert(1)", "zun-app://app/", "smb://host/share",
                          "https:", "data:text/html,x", "no-scheme"}) {
    EXPECT_FALSE(is_external_link(uri)) << uri;
  }
}

TEST(ShellRules, BridgeTokensAreFreshAndEvents) {
  const std::string first = new_bridge_token();
  // The page's script carries the token as a quoted string, and two calls must never give the same
  // one.
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, new_bridge_token());
  EXPECT_NE(bridge_script(first).find('"' + first + '"'), std::string::npos);
}

TEST(ShellRules, SwitchesCountOnlyAsWholeArguments) {
  EXPECT_TRUE(has_switch({"zun-desktop", "x", "--toggle"}, "--toggle"));
  EXPECT_TRUE(has_switch({"--self-test"}, "--self-test"));
  // No prefix match, no value after an equals sign, no other case and no single dash.
  EXPECT_FALSE(has_switch({"zun-desktop", "--toggle=1", "--TOGGLE", "-toggle"}, "--toggle"));
}

TEST(UpdateManifest, ComparesVersions) {
  // The expected number is the sign of left compared with right. Parts are compared as numbers (10
  // is above 9), a leading v is ignored, a missing part counts as zero and a pre-release ranks
  // below its release.
  struct Case {
    const char* left;
    const char* right;
    int expected;
  } cases[] = {{"1.0.0", "1.0.0", 0}, {"1.0.1", "1.0.0", 1},   {"1.10.0", "1.9.9", 1}, {"v2.0", "1.9.9", 1},
               {"1.0", "1.0.0", 0},   {"1.0.0-beta", "1.0.0", -1}, {"0.9.9", "1.0.0", -1}};
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.left, c.right), c.expected) << c.left << " " << c.right;
  // Text that is not a version throws instead of ranking as old or new, and so does an empty part
  // between two dots.
  EXPECT_THROW(compare_versions("one", "1.0"), Error);
  EXPECT_THROW(compare_versions("1..0", "1.0"), Error);
}

TEST(UpdateManifest, OffersOnlyANewerVersionWithAPackageForThisMachine) {
  const std::string newer = R"({"version":"1.2.0","notes":"Исправления","pub_date":"2026-01-01T00:00:00Z",
    "platforms":{"linux-x86_64":{"signature":"s","url":"https://x.example/a.deb"}}})";
  // The page gets the manifest's notes under the name body, along with the version that is running
  // now.
  const Json update = update_from_manifest(newer, "1.0.0", "linux-x86_64");
  EXPECT_EQ(update["version"], "1.2.0");
  EXPECT_EQ(update["body"], "Исправления");
  EXPECT_EQ(update["currentVersion"], "1.0.0");
  EXPECT_EQ(update["available"], true);
  // Null means there is nothing to offer, which is a normal result and not an error.
  EXPECT_TRUE(update_from_manifest(newer, "1.2.0", "linux-x86_64").is_null());
  // This manifest has no platforms at all and still gives null, so packages matter only once the
  // version is newer.
  EXPECT_TRUE(update_from_manifest(R"({"version":"0.9.0"})", "1.0.0", "linux-x86_64").is_null());
  // A newer version without a package for this machine is an error, unlike having no newer
  // version.
  EXPECT_THROW(update_from_manifest(newer, "1.0.0", "linux-aarch64"), Error);
  EXPECT_THROW(update_from_manifest("not json", "1.0.0", "linux-x86_64"), Error);
  EXPECT_THROW(update_from_manifest(R"({"notes":"x"})", "1.0.0", "linux-x86_64"), Error);
}

}  // namespace
}  // namespace zun
