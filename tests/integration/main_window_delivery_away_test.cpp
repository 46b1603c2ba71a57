// A message typed while the agent is away, through a page whose web process
// died, and a message whose upload a drop cuts reach the agent once when the
// link returns. What the agent received is counted in the double's frame log.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/delivery_window.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Both tests break the link with a close fault and follow one message until the double logs it. A
// sequence number taken before each step that matters is handed to the later wait, so an earlier
// frame cannot satisfy it. The count of received copies comes last, after agent_says, which gives
// a repeat trailing the first copy time to be counted.
class DeliveryAway : public DeliveryWindow {};

TEST_F(DeliveryAway, AMessageTypedWhileTheAgentIsAwayGoesOnceWhenItReturnsAlsoThroughADeadPage) {
  start_paired();
  // The stall comes before the close: in the other order the window could reconnect and be
  // welcomed before the agent went quiet.
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}}).contains("error"));
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "test"}, {"conn", "all"}});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true", 30s));
  ASSERT_NO_FATAL_FAILURE(send_typed("typed while away"));
  ASSERT_TRUE(driver_->shows(sending("typed while away"))) << driver_->read(kLastUserRow + "?.innerText");
  EXPECT_EQ(driver_->read("document.querySelector('.zun-composer-textarea')?.value"), "");
  screenshots_at_widths("delivery-on-its-way");
  // The web engine stores what the page keeps a moment late; killed at once, the page could come
  // back without the message.
  std::this_thread::sleep_for(1s);

  ASSERT_TRUE(kill_web_process(app_->pid(), *driver_));
  ASSERT_TRUE(driver_->shows(sending("typed while away"), 40s)) << driver_->read("document.body.innerText");
  // Taken before the stall is lifted, or a message sent the instant the agent returns could fall
  // before the mark.
  const int back = driver_->last_seq();
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", false}}).contains("error"));
  ASSERT_TRUE(next_message("typed while away", back, 60s)) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(sent("typed while away"))) << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("после"));
  EXPECT_EQ(received("typed while away"), 1);
}


TEST_F(DeliveryAway, AnUploadCutByADropStartsAgainWhenTheLinkReturnsAndItsMessageGoesOnce) {
  start_paired();
  const TempFolder folder;
  // At 256 KiB a chunk this is 256 chunks, enough for the drop to land in mid-upload.
  const fs::path file = sparse_file(folder, "cut.bin", 64ull * 1024 * 1024);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("with the cut file"));
  const auto first = driver_->wait_for("upload_start", since);
  ASSERT_TRUE(first) << driver_->last_error();
  const std::string first_id = (*first)["frame"]["id"];
  // Some bytes must have arrived first, so that the drop cuts a running upload.
  ASSERT_TRUE(eventually([&] { return upload_named(first_id).value("received", 0) > 0; }, 30s));
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "drop"}, {"conn", "all"}});

  // Searching from the first upload_start, not from since, keeps that same frame from matching
  // again.
  const auto again = driver_->wait_for("upload_start", (*first)["seq"].get<int>(), 60000);
  ASSERT_TRUE(again) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_NE((*again)["frame"]["id"], first_id);
  const auto arrived = next_message("with the cut file", (*again)["seq"].get<int>(), 120s);
  ASSERT_TRUE(arrived) << driver_->read("document.body.innerText");
  EXPECT_EQ(upload_named((*again)["frame"]["id"]).value("status", ""), "complete");
  ASSERT_TRUE(driver_->shows(sent("with the cut file"))) << driver_->read(row_with("with the cut file") + "?.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("после"));
  EXPECT_EQ(received("with the cut file"), 1);
}

}  // namespace
}  // namespace zun::test
