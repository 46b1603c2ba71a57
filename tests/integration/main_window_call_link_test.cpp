// A live call in the real program while the link under it fails: a relay that
// goes away for fifteen seconds mid-call, one that never comes back, and a
// call the link truly ends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/call_over_a_link.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

TEST_F(CallOverALink, ACallHoldsWhileTheRelayIsAwayAndTheAgentHearsItAgainAfter) {
  ASSERT_NO_FATAL_FAILURE(start_call_on_relay());
  driver_->control_call("POST", "/relay", {{"index", 0}, {"down", true}});
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 1001}, {"reason", "away"}});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true", 20s))
      << driver_->read("document.body.innerText");

  // Away for fifteen seconds: the call holds, says the link is lost and being re-established, and fails nothing.
  std::this_thread::sleep_for(15s);
  EXPECT_EQ(driver_->read(kCallOverlay + "?.querySelector('[role=alert]')?.textContent ?? null"), kLinkLost)
      << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(kCallOverlay + "?.querySelector('.zun-voice-error-banner') ?? null"), nullptr)
      << driver_->read(kCallOverlay + "?.textContent");
  screenshot("main-window-call-holding.png");

  const int since = driver_->last_seq();
  driver_->control_call("POST", "/relay", {{"index", 0}, {"down", false}});
  ASSERT_TRUE(driver_->wait_for("live.start", since, 60000)) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_TRUE(eventually([&] { return audio_frames() >= 10; }, 30s)) << driver_->control_call("GET", "/live").dump();
  EXPECT_TRUE(driver_->shows(kCallOverlay + "?.textContent.includes('Слушает') ?? false")) << driver_->read("document.body.innerText");

  const int hang_up = driver_->last_seq();
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-voice-backdrop button')].find((b) => b.textContent.trim() === 'Завершить')"));
  EXPECT_TRUE(driver_->wait_for("live.stop", hang_up)) << driver_->last_error();
}

TEST_F(CallOverALink, ACallWhoseRelayNeverComesBackGivesUpSaysWhyAndEnds) {
  ASSERT_NO_FATAL_FAILURE(start_call_on_relay());
  driver_->control_call("POST", "/relay", {{"index", 0}, {"down", true}});
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 1001}, {"reason", "away"}});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true", 20s))
      << driver_->read("document.body.innerText");

  // The relay stays away: after its wait the call says it broke and why, and steps aside to the bar.
  ASSERT_TRUE(driver_->shows(kPill + "?.textContent.includes('Звонок прервался: связь с агентом потеряна') ?? false", 90s))
      << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(kCallOverlay), nullptr);
  // Ended: no running time, no input level (every bar of the level at rest).
  EXPECT_EQ(driver_->read(kPill + ".querySelector('.zun-voice-pill-timer')"), nullptr);
  EXPECT_EQ(driver_->read("[...document.querySelectorAll('.zun-voice-wave-bar')].every((bar) => bar.style.height === '22%')"), true)
      << driver_->read(kPill + ".innerHTML");
  EXPECT_EQ(driver_->read(kPill + ".classList.contains('is-error')"), true);
  screenshot("main-window-call-link-lost.png");

  // Nothing starts it again once the relay is back (the window hears of the
  // link before the rail shows it): the person starts a new call.
  const int since = driver_->last_seq();
  driver_->control_call("POST", "/relay", {{"index", 0}, {"down", false}});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === false", 60s))
      << driver_->read("document.body.innerText");
  EXPECT_FALSE(driver_->wait_for("live.start", since, 0));
}

TEST_F(CallOverALink, ACallTheLinkEndsSaysWhyAndLeavesTheWindowToThePerson) {
  ASSERT_NO_FATAL_FAILURE(start_call_on_relay());
  driver_->control_call("POST", "/live", {{"action", "error"}, {"reason", "LIVE_NOT_NEGOTIATED"}});
  ASSERT_TRUE(driver_->shows(kPill + "?.textContent.includes('Звонок прервался: связь с агентом потеряна (LIVE_NOT_NEGOTIATED)') ?? false"))
      << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(kCallOverlay), nullptr);
  screenshot("main-window-call-broken.png");

  // The composer takes a message as if no call had been.
  const int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("after the call");
  keys({"Return"});
  const auto sent = driver_->wait_for("msg", since);
  ASSERT_TRUE(sent) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ((*sent)["frame"]["text"], "after the call");
}

}  // namespace
}  // namespace zun::test
