// The first press for a call after the program started again: it starts the
// call or says why not. Pressed in the chat header while the agent's link is
// still waiting for its welcome, and on the tray's voice item before the page
// is up to listen, a person got neither the call nor any words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/call_over_a_link.hpp"
#include "support/fake_tray_host.hpp"
#include "support/window_in_use.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kHeaderCallButton = R"(.zun-chat-header button[aria-label="Живой голос"])";
const std::string kCallNeedsAgent = "Для звонка подключите агента";

class FirstCallPress : public MainWindowInUse {
 protected:
  // Paired, with calls answered at once, then ended: the next start finds its pairing stored.
  void paired_then_ended() {
    ASSERT_NO_FATAL_FAILURE(start_paired());
    ASSERT_TRUE(driver_->ask({{"op", "script"}, {"live", {{"autoReady", true}}}})) << driver_->last_error();
    app_->terminate();
    app_.reset();
    ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  }

  void call_is_on_screen_and_hangs_up(const std::string& picture) {
    ASSERT_TRUE(driver_->shows(kCallOverlay + " !== null")) << driver_->read("document.body.innerText");
    screenshot(picture);
    const int since = driver_->last_seq();
    ASSERT_TRUE(click_on(by_text(".zun-voice-backdrop button", "Завершить")));
    EXPECT_TRUE(driver_->wait_for("live.stop", since)) << driver_->last_error();
  }
};

TEST_F(FirstCallPress, FromTheChatHeaderBeforeTheAgentsWelcome) {
  ASSERT_NO_FATAL_FAILURE(paired_then_ended());
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "withhold_welcome"}}).contains("error"));
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows("document.querySelector(" + js_text(kHeaderCallButton) + ") !== null"
                             " && document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true",
                             60s))
      << driver_->read("document.body.innerText");
  const int since = driver_->last_seq();
  ASSERT_TRUE(click(kHeaderCallButton));
  // Why not, at once: the agent is not connected yet.
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-window-banner')?.textContent.includes(" + js_text(kCallNeedsAgent) + ") === true"))
      << driver_->read("document.body.innerText");
  screenshot("call-first-press-before-welcome.png");

  // The agent welcomes the next link a moment later: the press is answered with the call.
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "withhold_welcome"}, {"on", false}}).contains("error"));
  // The link waiting on a welcome, if one is open, goes now rather than at its time-out.
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 1001}, {"reason", "away"}});
  const auto start = driver_->wait_for("live.start", since, 30000);
  ASSERT_TRUE(start) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  call_is_on_screen_and_hangs_up("call-first-press-after-welcome.png");
}

TEST_F(FirstCallPress, FromTheTrayBeforeThePageListens) {
  ASSERT_NO_FATAL_FAILURE(paired_then_ended());
  // The tray the restarted program finds, and only its item in it.
  FakeTrayHost tray;
  const int since = driver_->last_seq();
  auto env = home_.env();
  env.push_back("WEBKIT_INSPECTOR_HTTP_SERVER=" + driver_->inspector());
  env.push_back(alsa_.env());
  app_ = std::make_unique<ProgramProcess>(ProcessOptions{.argv = {program_path()}, .extra_env = env});
  // The tray's item is there long before the page has drawn, let alone subscribed to it.
  ASSERT_TRUE(eventually([&] { return click_tray_item(tray, "Живой голос"); }, 30s)) << app_->stderr_text();
  const auto start = driver_->wait_for("live.start", since, 90000);
  ASSERT_TRUE(start) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  call_is_on_screen_and_hangs_up("call-first-press-from-tray.png");
}

}  // namespace
}  // namespace zun::test
