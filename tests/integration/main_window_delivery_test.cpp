// A message the relay loses with the link reaches the agent exactly once, or
// the window says it did not: an agent that can tell which messages it has
// (its welcome lists "outbox_v1"), the program killed and started again, and
// an agent that cannot tell. What the agent received is counted in the
// double's frame log, what the person sees read from the page.
#include <gtest/gtest.h>

#include <thread>

#include "support/delivery_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

class Delivery : public DeliveryWindow {};

TEST_F(Delivery, AMessageTheRelayLosesReachesAnAgentWithOutboxV1OnceWhenTheLinkReturns) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  ASSERT_NO_FATAL_FAILURE(drop_next_sealed_text());
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("lost on the way"));
  ASSERT_TRUE(driver_->ask({{"op", "wait"}, {"t", "(dropped)"}, {"since", since}})) << driver_->last_error();

  const auto hello = driver_->wait_for("hello", since, 30000);
  ASSERT_TRUE(hello) << driver_->last_error();
  const auto arrived = next_message("lost on the way", (*hello)["seq"].get<int>(), 30s);
  ASSERT_TRUE(arrived) << driver_->read("document.body.innerText");
  // Asked first, and sent again under the id it left with.
  EXPECT_TRUE(driver_->ask({{"op", "wait"}, {"t", "msg_status"}, {"dir", "in"}, {"since", (*hello)["seq"].get<int>()}, {"timeoutMs", 1000}}));
  EXPECT_EQ(driver_->read(row_with("lost on the way") + "?.dataset.messageId"), (*arrived)["frame"]["id"]);
  ASSERT_TRUE(driver_->shows(sent("lost on the way"))) << driver_->read(row_with("lost on the way") + "?.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("после"));
  EXPECT_EQ(received("lost on the way"), 1);
}


TEST_F(Delivery, AMessageTheRelayLosesReachesTheAgentOnceAfterTheProgramIsKilledAndStartedAgain) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  // The agent hears nothing from now on: the link that comes back gets no welcome before the kill.
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}}).contains("error"));
  ASSERT_NO_FATAL_FAILURE(drop_next_sealed_text());
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("kept through a kill"));
  ASSERT_TRUE(driver_->ask({{"op", "wait"}, {"t", "(dropped)"}, {"since", since}})) << driver_->last_error();
  EXPECT_TRUE(driver_->shows(sending("kept through a kill")));
  // The web engine writes what the page stored a moment after it stored it.
  std::this_thread::sleep_for(1s);
  ASSERT_NO_FATAL_FAILURE(kill_and_start_again());
  const int restarted = driver_->last_seq();
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", false}}).contains("error"));

  ASSERT_TRUE(driver_->shows(kOnline, 40s)) << driver_->read("document.body.innerText");
  const auto arrived = next_message("kept through a kill", restarted, 30s);
  ASSERT_TRUE(arrived) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(sent("kept through a kill"))) << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("после"));
  EXPECT_EQ(received("kept through a kill"), 1);
  screenshots_at_widths("delivery-after-kill");
}


TEST_F(Delivery, WithoutOutboxV1AMessageTheRelayLosesIsMarkedNotSentAndGoesOnceWhenSentAgain) {
  const Json features = {"e2e", "history", "live_v1", "archive_get", "archive_list_v1", "background_media_v1", "background_capability_v1", "picker_result_v1"};
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay(features));
  ASSERT_NO_FATAL_FAILURE(drop_next_sealed_text());
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("maybe lost"));
  ASSERT_TRUE(driver_->ask({{"op", "wait"}, {"t", "(dropped)"}, {"since", since}})) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(not_sent("maybe lost"), 20s)) << driver_->read(kLastUserRow + "?.innerText");
  ASSERT_TRUE(driver_->shows(kOnline, 30s));
  EXPECT_EQ(received("maybe lost"), 0) << "never sent twice by itself";
  screenshots_at_widths("delivery-not-sent");

  const std::string resend = "[...(" + row_with("maybe lost") + "?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === 'Отправить снова')";
  const int before = driver_->last_seq();
  ASSERT_TRUE(click_on(resend));
  ASSERT_TRUE(next_message("maybe lost", before, 20s)) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(sent("maybe lost"))) << driver_->read(row_with("maybe lost") + "?.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("после"));
  EXPECT_EQ(received("maybe lost"), 1);
}

}  // namespace
}  // namespace zun::test
