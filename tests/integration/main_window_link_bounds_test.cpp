// The agent's link held by the program, at its bounds, as a person meets
// them: a frame of 250 MB from the agent or a relay is refused by its header
// while the processes stay small, and the conversation says so; a message
// typed while an upload makes no way goes on the next link, and the upload
// ends with its own words instead of being sent again; and an upload far
// past what a pong once had to free goes to its end to an agent that answers
// no ping. What the agent received
// is read from the double's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class LinkBounds : public PairedWindow {
 protected:
  static inline const std::string kRefusedFrameSaid =
      "[...document.querySelectorAll('[role=status]')].some((e) => e.textContent.includes('больше 32 МиБ — оно не принято'))";
  static inline const std::string kRefusedFrameButton =
      "[...document.querySelectorAll('[role=status] button')].find((b) => b.textContent === 'Понятно')";

  // How many uploads the agent was asked to start since `since`.
  int upload_starts_since(int since) {
    const auto started = driver_->ask({{"op", "log"}, {"t", "upload_start"}, {"dir", "in"}});
    if (!started) return -1;
    return static_cast<int>(std::count_if(started->begin(), started->end(), [&](const Json& e) { return e["seq"].get<int>() > since; }));
  }
};

TEST_F(LinkBounds, AFrameOf250MBSealedOrPlainIsRefusedByItsHeaderAndHeldNowhere) {
  start_paired();
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "sealed");
    const int since = driver_->last_seq();
    const Json armed = driver_->control_call("POST", "/fault", {{"kind", "huge_frame"}, {"bytes", 250'000'000}, {"plain", plain}}, 120s);
    ASSERT_FALSE(armed.contains("error")) << armed.dump();
    // Refused, the link is opened again: the program says hello anew.
    ASSERT_TRUE(driver_->wait_for("hello", since, 120'000)) << driver_->last_error();
    ASSERT_TRUE(driver_->shows(kAgentOnline, 60s)) << driver_->read("document.body.innerText");
    // Each process's own high-water mark: the most it ever held, the frame's time included.
    const double web_peak_mib = web_status_kib(app_->pid(), "VmHWM:") / 1024;
    const double network_peak_mib = web_status_kib(app_->pid(), "VmHWM:", kNetworkProcessName) / 1024;
    EXPECT_LT(web_peak_mib, 1024.0);
    EXPECT_LT(network_peak_mib, 512.0);
    std::cerr << "[figure] 250 MB " << (plain ? "plain" : "sealed") << " frame: web processes peak " << web_peak_mib
              << " MiB, network process peak " << network_peak_mib << " MiB\n";
    // The conversation says a message of the agent's is missing, until the person has read it.
    ASSERT_TRUE(driver_->shows(kRefusedFrameSaid, 30s)) << driver_->read("document.body.innerText");
    if (!plain) screenshots_at_widths("main-window-frame-refused");
    ASSERT_TRUE(click_on(kRefusedFrameButton));
    EXPECT_TRUE(driver_->shows("!(" + kRefusedFrameSaid + ")")) << driver_->read("document.body.innerText");
    // The link that came back carries the person's next message.
    ASSERT_NO_FATAL_FAILURE(message_reaches_agent(plain ? "после простого кадра" : "после запечатанного кадра"));
  }
}

// An agent reading 10 KB/s takes half a minute for one upload chunk: the
// bytes ahead of a typed message do not move, the link is given up and
// opened again, the upload ends with its own words and the message goes on
// the next link. Sent again, the upload would stop the same way, twice more,
// with the message behind it.
TEST_F(LinkBounds, AMessageTypedWhileAnUploadMakesNoWayReachesTheAgentWithinSeconds) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "sparse-200mb.bin";
  test::write_text(file, "");
  fs::resize_file(file, 200'000'000);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  // Slow from the start: the double, in the driver's process, would otherwise
  // take the first megabytes at full speed and keep the driver from answering.
  const Json armed = driver_->read_slowly(10'000);
  ASSERT_FALSE(armed.contains("error")) << armed.dump();
  const int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("файл");
  keys({"Return"});
  const auto file_sent_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver_->wait_for("upload_start", since)) << driver_->last_error();
  std::this_thread::sleep_for(2s);
  const auto typed_at = std::chrono::steady_clock::now();
  const int before_typed = driver_->last_seq();
  // The message field keeps the focus after the first send.
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea')"))
      << driver_->read("document.activeElement?.outerHTML");
  type_text("пока файл стоит");
  keys({"Return"});
  std::optional<Json> reached;
  // The longest any bubble read a bare "sending", the file's from when it was sent.
  std::chrono::steady_clock::duration bare_longest{};
  std::optional<std::chrono::steady_clock::time_point> bare_since = file_sent_at;
  ASSERT_TRUE(eventually([&] {
    const auto now = std::chrono::steady_clock::now();
    const bool bare = driver_->read("[...document.querySelectorAll('.zun-msg-sending')].some((e) => e.textContent === 'отправляется…')") == true;
    if (bare && !bare_since) bare_since = now;
    if (!bare) bare_since.reset();
    if (bare_since) bare_longest = std::max(bare_longest, now - *bare_since);
    const auto received = driver_->ask({{"op", "log"}, {"t", "msg"}, {"dir", "in"}});
    if (!received) return false;
    for (const Json& entry : *received) {
      if (entry["seq"].get<int>() > before_typed && entry["frame"].value("text", "") == "пока файл стоит") reached = entry;
    }
    return reached.has_value();
  }, 90s)) << "behind the upload's bytes at 10 KB/s it would wait minutes\n" << driver_->read("document.body.innerText");
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - typed_at);
  std::cerr << "[figure] message typed behind a stalled upload reached the agent after " << waited.count() << " s; a bubble read a bare "
            << "\"sending\" for at most " << std::chrono::duration_cast<std::chrono::seconds>(bare_longest).count() << " s\n";
  // It went on the link that followed the stalled one, behind no second try of the upload.
  EXPECT_EQ(upload_starts_since(since), 1) << "the stalled upload was sent again ahead of the message";
  // The upload's message ends with the upload's own words.
  EXPECT_TRUE(driver_->shows("document.body.innerText.includes('не отправлен: агент перестал принимать данные')", 30s))
      << driver_->read("document.body.innerText");
  EXPECT_FALSE(driver_->read("document.body.innerText.includes('после трёх попыток')") == true);
  screenshots_at_widths("main-window-upload-stalled");
  driver_->read_slowly(0);
}

// An agent that answers no ping while it slowly reads a file eight times the
// 8 MiB a pong once had to free: the upload is paced by the bytes the program
// has not yet sent, never by a pong, so it goes on to the end on the one link
// and the message with it follows. (How fast and how lean a 2 GiB upload runs
// is the benchmark's to tell.)
TEST_F(LinkBounds, AnUploadPastEveryPongWindowCompletesToAnAgentThatAnswersNoPing) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "sparse-64mib.bin";
  constexpr std::uintmax_t kSize = 64u << 20;
  test::write_text(file, "");
  fs::resize_file(file, kSize);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  const Json armed = driver_->control_call("POST", "/fault", {{"kind", "drop_pongs"}});
  ASSERT_FALSE(armed.contains("error")) << armed.dump();
  // Read slowly enough that the link's keep-alive asks at least once, and
  // its pong never comes, while the upload runs.
  const Json slow = driver_->read_slowly(3'000'000);
  ASSERT_FALSE(slow.contains("error")) << slow.dump();
  const int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("шестьдесят четыре мегабайта");
  keys({"Return"});
  const auto start = driver_->wait_for("upload_start", since);
  ASSERT_TRUE(start) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  const std::string upload_id = (*start)["frame"]["id"];
  const auto started_at = std::chrono::steady_clock::now();

  Json upload;
  ASSERT_TRUE(eventually([&] {
    for (const Json& each : driver_->control_call("GET", "/uploads")) {
      if (each["id"] == upload_id) upload = each;
    }
    return upload.is_object() && upload["status"] != "receiving";
  }, 300s)) << upload.dump();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
  EXPECT_EQ(upload["status"], "complete") << upload.dump();
  EXPECT_EQ(upload.value("received", std::uintmax_t{0}), kSize);
  std::cerr << "[figure] 64 MiB upload to an agent answering no ping: " << seconds << " s, " << kSize / 1e6 / seconds << " MB/s\n";

  // The message goes with the upload's id, on the link the upload went on.
  const auto sent = driver_->wait_for("msg", since, 60'000);
  ASSERT_TRUE(sent) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ((*sent)["frame"].value("attachment_ids", Json::array()), Json::array({upload_id}));
  EXPECT_EQ((*sent)["conn"], (*start)["conn"]) << "the link was given up under the upload";
  // No ping was answered meanwhile.
  const auto pings = driver_->ask({{"op", "log"}, {"t", "ping"}, {"dir", "in"}, {"since", since}});
  const auto pongs = driver_->ask({{"op", "log"}, {"t", "pong"}, {"dir", "out"}, {"since", since}});
  ASSERT_TRUE(pings && pongs) << driver_->last_error();
  EXPECT_GE(pings->size(), 1u);
  EXPECT_EQ(pongs->size(), 0u);
  driver_->read_slowly(0);
}

}  // namespace
}  // namespace zun::test
