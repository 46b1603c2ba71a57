#pragma once
// A live call in the real program over the agent double's first relay, with
// calls answered at once: the program plays and records through the test
// sound devices, and what the agent received is read from the double's frame
// log and live state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/alsa_test_config.hpp"
#include "support/paired_window.hpp"

namespace zun::test {

const std::string kCallOverlay = R"(document.querySelector('[aria-label="Живой разговор Zun Live Voice"]'))";
const std::string kPill = "document.querySelector('.zun-voice-pill')";
// What a call says, as an alert, while the agent's link is lost.
const std::string kLinkLost = "Связь с агентом потеряна, восстанавливаем…";

class CallOverALink : public PairedWindow {
 protected:
  using Json = nlohmann::json;

  explicit CallOverALink(AlsaDefault sound = AlsaDefault::kToneAndRecorder) : alsa_(sound) {}

  // Paired through the first relay only, with calls answered at once; the
  // program's sound goes to the test's ALSA devices unless `sound_env` says
  // otherwise.
  void start_call_on_relay(const std::optional<std::vector<std::string>>& sound_env = std::nullopt) {
    ASSERT_TRUE(driver_->ask({{"op", "script"}, {"localServer", nullptr}, {"relays", Json::array()}, {"live", {{"autoReady", true}}}}))
        << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_paired(sound_env.value_or(std::vector<std::string>{alsa_.env()})));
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

  AlsaTestConfig alsa_;
};

}  // namespace zun::test
