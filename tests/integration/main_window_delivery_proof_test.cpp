// A message whose ack is lost on the way, sent to an agent that cannot say
// which messages it has (its welcome lists no "outbox_v1"), is marked not
// sent; once the agent's history holds it, it is sent for good: in the
// window, in what the program keeps across a restart, and on the agent's
// side, where it arrives once. What the agent received is counted in the
// double's frame log, what the person sees read from the page.
#include <gtest/gtest.h>

#include <thread>

#include "support/delivery_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

class DeliveryProof : public DeliveryWindow {};

TEST_F(DeliveryProof, AMessageWhoseAckIsLostIsSentForGoodOnceTheAgentsHistoryHoldsItAlsoAfterARestart) {
  const Json features = {"e2e", "history", "live_v1", "archive_get", "archive_list_v1", "background_media_v1", "background_capability_v1", "picker_result_v1"};
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay(features));
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "drop_acks"}}).contains("error"));
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("kept without its ack"));
  ASSERT_TRUE(driver_->ask({{"op", "wait"}, {"t", "ack_dropped"}, {"since", since}})) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(not_sent("kept without its ack"), 20s)) << driver_->read(kLastUserRow + "?.innerText");

  // The link drops and comes back; the welcome brings the agent's history, which holds the message.
  const int dropped = driver_->last_seq();
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "test"}, {"conn", "all"}});
  ASSERT_TRUE(driver_->wait_for("history", dropped, 30000)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(sent("kept without its ack"))) << driver_->read(row_with("kept without its ack") + "?.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("история пришла"));
  EXPECT_EQ(driver_->read("document.body.innerText.includes('Отправить снова')"), false);
  screenshots_at_widths("delivery-proved-by-history");

  // Started again while the agent is away: only what the program kept itself
  // can show, and it holds no unsent message.
  std::this_thread::sleep_for(1s);  // the web engine writes what the page stored a moment after it stored it
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}}).contains("error"));
  ASSERT_NO_FATAL_FAILURE(kill_and_start_again());
  ASSERT_NO_FATAL_FAILURE(send_typed("after the restart"));
  // Queued behind whatever the program kept: once it shows, so does everything kept.
  ASSERT_TRUE(driver_->shows(sending("after the restart"))) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read("document.body.innerText.includes('Отправить снова')"), false) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read("(" + not_sent("kept without its ack") + ")"), false);
  screenshots_at_widths("delivery-proved-after-restart-away");

  const int back = driver_->last_seq();
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", false}}).contains("error"));
  ASSERT_TRUE(driver_->shows(kOnline, 40s)) << driver_->read("document.body.innerText");
  ASSERT_TRUE(next_message("after the restart", back, 30s)) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(sent("kept without its ack"))) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(sent("after the restart"))) << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("после"));
  EXPECT_EQ(driver_->read("document.body.innerText.includes('Отправить снова')"), false);
  EXPECT_EQ(received("kept without its ack"), 1);
  EXPECT_EQ(received("after the restart"), 1);
}

}  // namespace
}  // namespace zun::test
