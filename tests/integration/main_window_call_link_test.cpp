// A live call in the real program while the link under it fails: a relay that
// goes away for fifteen seconds mid-call, and a call the link truly ends. The
// program plays and records through the test sound devices; what the agent
// received is read from the double's frame log and live state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/alsa_test_config.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kCallOverlay = R"(document.querySelector('[aria-label="Живой разговор Zun Live Voice"]'))";
const std::string kPill = "document.querySelector('.zun-voice-pill')";

class CallOverALink : public PairedWindow {
 protected:
  // Paired through the first relay only, with calls answered at once.
  void start_call_on_relay() {
    ASSERT_TRUE(driver_->ask({{"op", "script"}, {"localServer", nullptr}, {"relays", Json::array()}, {"live", {{"autoReady", true}}}}))
        << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_paired({alsa_.env()}));
    const int since = driver_->last_seq();
    ASSERT_TRUE(click(R"(.zun-chat-header button[aria-label="Живой голос"])"));
    ASSERT_TRUE(driver_->wait_for("live.start", since)) << driver_->last_error();
    ASSERT_TRUE(eventually([&] { return audio_frames() >= 10; }, 20s)) << driver_->control_call("GET", "/live").dump();
  }

  // Audio frames of the newest connection's call; -1 when none is open.
  int audio_frames() {
    const Json live = driver_->control_call("GET", "/live");
    return live.contains("audioFrames") ? live["audioFrames"].get<int>() : -1;
  }

  AlsaTestConfig alsa_{AlsaDefault::kToneAndRecorder};
};

TEST_F(CallOverALink, ACallHoldsWhileTheRelayIsAwayAndTheAgentHearsItAgainAfter) {
  ASSERT_NO_FATAL_FAILURE(start_call_on_relay());
  driver_->control_call("POST", "/relay", {{"index", 0}, {"down", true}});
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 1001}, {"reason", "away"}});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true", 20s))
      << driver_->read("document.body.innerText");

  // Away for fifteen seconds: the call holds, says it is connecting and fails nothing.
  std::this_thread::sleep_for(15s);
  EXPECT_EQ(driver_->read(kCallOverlay + "?.textContent.includes('Подключение…') ?? false"), true)
      << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(kCallOverlay + "?.querySelector('[role=alert]') ?? null"), nullptr)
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
