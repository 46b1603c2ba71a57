// The agent's link held by the program, at its bounds, as a person meets
// them: a frame of 250 MB from the agent or a relay is refused by its header
// while the processes stay small, and a message
// typed while an upload makes no way reaches the agent within seconds. What
// the agent received is read from the double's log.
#include <gtest/gtest.h>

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

class LinkBounds : public PairedWindow {};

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
    // The link that came back carries the person's next message.
    ASSERT_NO_FATAL_FAILURE(message_reaches_agent(plain ? "после простого кадра" : "после запечатанного кадра"));
  }
}

// An agent reading 10 KB/s takes half a minute for one upload chunk: the
// bytes ahead of a typed message do not move, the link is given up and
// opened again, the upload ends with words and the message goes.
TEST_F(LinkBounds, AMessageTypedWhileAnUploadMakesNoWayReachesTheAgentWithinSeconds) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "sparse-200mb.bin";
  test::write_text(file, "");
  fs::resize_file(file, 200'000'000);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  const int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("файл");
  keys({"Return"});
  ASSERT_TRUE(driver_->wait_for("upload_chunk", since)) << driver_->last_error();
  const Json armed = driver_->read_slowly(10'000);
  ASSERT_FALSE(armed.contains("error")) << armed.dump();
  std::this_thread::sleep_for(2s);
  const auto typed_at = std::chrono::steady_clock::now();
  const int before_typed = driver_->last_seq();
  // The message field keeps the focus after the first send.
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea')"))
      << driver_->read("document.activeElement?.outerHTML");
  type_text("пока файл стоит");
  keys({"Return"});
  std::optional<Json> reached;
  ASSERT_TRUE(eventually([&] {
    const auto received = driver_->ask({{"op", "log"}, {"t", "msg"}, {"dir", "in"}});
    if (!received) return false;
    for (const Json& entry : *received) {
      if (entry["seq"].get<int>() > before_typed && entry["frame"].value("text", "") == "пока файл стоит") reached = entry;
    }
    return reached.has_value();
  }, 60s)) << "behind the upload's bytes at 10 KB/s it would wait minutes\n" << driver_->read("document.body.innerText");
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - typed_at);
  std::cerr << "[figure] message typed behind a stalled upload reached the agent after " << waited.count() << " s\n";
  // The upload's message ends with words, not a bare "sending".
  EXPECT_TRUE(driver_->shows("document.body.innerText.includes('не отправлено')", 60s))
      << driver_->read("document.body.innerText");
  screenshot("main-window-upload-stalled.png");
  driver_->read_slowly(0);
}

}  // namespace
}  // namespace zun::test
