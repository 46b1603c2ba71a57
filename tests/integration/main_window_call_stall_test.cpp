// A live call in the real program whose link stalls: the agent reads and
// writes nothing while the socket stays open. The person hears at once that
// the link is lost and being re-established, and the call ends when it has
// been lost for the call's wait, not half a minute later.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/call_over_a_link.hpp"

namespace zun::test {
namespace {

// How long a call waits for a lost link, and what that wait may overrun by
// on a loaded machine (the page looks at its link once a second).
constexpr auto kLinkWait = 45s;
constexpr auto kOverrun = 10s;

TEST_F(CallOverALink, ACallWhoseLinkStallsSaysSoAtOnceAndEndsWhenItsWaitIsOver) {
  ASSERT_NO_FATAL_FAILURE(start_call_on_relay());
  ASSERT_TRUE(driver_->shows(kCallOverlay + "?.textContent.includes('Слушает') ?? false")) << driver_->read("document.body.innerText");
  const auto stalled_at = std::chrono::steady_clock::now();
  driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}});

  // Said in words and as an alert within seconds, long before the keep-alive
  // would give the link up; nothing has failed yet.
  const std::string alert = "(" + kCallOverlay + "?.querySelector('[role=alert]')?.textContent ?? null)";
  ASSERT_TRUE(driver_->shows(alert + " === " + js_text(kLinkLost), 10s)) << driver_->read(kCallOverlay + "?.textContent");
  EXPECT_EQ(driver_->read(kCallOverlay + "?.querySelector('.zun-voice-status-dot.is-relinking') !== null"), true);
  EXPECT_EQ(driver_->read(kCallOverlay + "?.querySelector('.zun-voice-error-banner') ?? null"), nullptr);
  screenshots_at_widths("call-link-lost");

  // The link never wakes: the call gives up at its wait, counted from the stall.
  const auto left = kLinkWait + kOverrun - (std::chrono::steady_clock::now() - stalled_at);
  ASSERT_TRUE(driver_->shows(kPill + "?.textContent.includes('Звонок прервался: связь с агентом потеряна') ?? false",
                             std::chrono::duration_cast<std::chrono::milliseconds>(left)))
      << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(kPill + ".querySelector('[role=alert]')"), nullptr);
  driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", false}});
}

}  // namespace
}  // namespace zun::test
