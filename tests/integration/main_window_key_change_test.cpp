// The real program paired with an agent it reaches only through a relay,
// while the relay and the network misbehave: a key change whose answer is
// lost with the link, the program killed the moment the agent has taken its
// answer, a hello refused by a forged plain "unauthorized", and a pairing the
// agent itself ends. What the agent saw is read from the double's frame log,
// what the window shows from its page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kOnline = "document.querySelectorAll('.zun-rail-item').length === 1"
                            " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')";
const std::string kNotice = "(document.querySelector('.zun-offline-notice')?.textContent ?? '')";

class KeyChange : public PairedWindow {
 protected:
  // Pairs with an agent that announces no local-network address and no
  // other relays, so every hello goes through the first relay.
  void start_paired_on_relay() {
    ASSERT_TRUE(driver_->ask({{"op", "script"}, {"localServer", nullptr}, {"relays", Json::array()}})) << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_paired());
    const Json devices = driver_->control_call("GET", "/devices");
    ASSERT_TRUE(devices.is_array() && devices.size() == 1) << devices.dump();
    device_id_ = devices[0]["deviceId"].get<std::string>();
  }

  std::string agent_key() {
    for (const Json& device : driver_->control_call("GET", "/devices")) {
      if (device["deviceId"] == device_id_) return device["deviceKey"].get<std::string>();
    }
    return "";
  }

  std::optional<Json> next_entry(const std::string& type, int since, int timeout_ms = 20000) {
    return driver_->ask({{"op", "wait"}, {"t", type}, {"since", since}, {"timeoutMs", timeout_ms}});
  }

  // Starts the program again on the same home, as a person would after it ended.
  void restart() {
    app_.reset();
    ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_with({}));
  }

  std::string room() const { return "dev-" + device_id_; }

  // The relay room of the open link: right after pairing still the pairing's own.
  std::string open_room() {
    std::string room;
    for (const Json& each : driver_->control_call("GET", "/connections")) {
      if (each["authenticated"] == true && each["closed"] == false && each["room"].is_string()) room = each["room"];
    }
    return room;
  }

  // A message the person types reaches the agent sealed under the key in force.
  void sealed_message_reaches_agent(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(message_reaches_agent(text));
    const auto received = driver_->ask({{"op", "log"}, {"t", "msg"}, {"dir", "in"}});
    ASSERT_TRUE(received && !received->empty()) << driver_->last_error();
    EXPECT_EQ(received->back()["sealed"], true);
  }

  std::string device_id_;
};

TEST_F(KeyChange, AnAnswerTheRelayLosesWithTheLinkKeepsThePairing) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  const std::string key_before = agent_key();
  const std::string link_room = open_room();
  ASSERT_FALSE(link_room.empty()) << driver_->control_call("GET", "/connections").dump();
  driver_->control_call("POST", "/relay", {{"index", 0}, {"dropSealed", {{"room", link_room}}}});
  const int since = driver_->last_seq();
  ASSERT_FALSE(driver_->control_call("POST", "/rekey", Json::object()).contains("error"));
  ASSERT_TRUE(next_entry("(dropped)", since)) << driver_->last_error();

  // The agent kept its key, and the program comes back with it: the new key's
  // hello is refused, the old key's is welcomed. The rail may still read online
  // from before the link broke, and the program lets the unused key go only
  // after the welcome: a message at the agent says the way back has ended.
  ASSERT_TRUE(driver_->wait_for("hello", since)) << driver_->last_error();
  ASSERT_TRUE(next_entry("unauthorized", since)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kOnline, 40s)) << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(sealed_message_reaches_agent("back on the old key"));
  EXPECT_EQ(agent_key(), key_before);

  const int after_restart = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_TRUE(driver_->wait_for("hello", after_restart, 40000)) << driver_->last_error();
  EXPECT_TRUE(driver_->shows(kOnline, 40s)) << driver_->read("document.body.innerText") << app_->stderr_text();
  EXPECT_FALSE(next_entry("unauthorized", after_restart, 1000)) << "the first hello after the restart is welcomed";
}

TEST_F(KeyChange, AProgramKilledTheMomentTheAgentTookItsAnswerKeepsThePairing) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  // The pairing's welcome asked for the conversation's history once.
  ASSERT_TRUE(driver_->ask({{"op", "wait"}, {"t", "sessions"}, {"dir", "out"}, {"timeoutMs", 20000}})) << driver_->last_error();
  // Time for the web engine to put the agent list on disk before a kill.
  std::this_thread::sleep_for(3s);
  const auto history_asks = driver_->ask({{"op", "log"}, {"t", "history"}, {"dir", "in"}});
  ASSERT_TRUE(history_asks) << driver_->last_error();
  EXPECT_EQ(history_asks->size(), 1u) << history_asks->dump();
  for (int round = 1; round <= 2; ++round) {
    const std::string key_before = agent_key();
    const Json armed = driver_->control_call("POST", "/fault", {{"kind", "kill_on_rekey"}, {"pid", app_->pid()}});
    ASSERT_FALSE(armed.contains("error")) << armed.dump();
    int since = driver_->last_seq();
    ASSERT_FALSE(driver_->control_call("POST", "/rekey", Json::object()).contains("error"));
    ASSERT_TRUE(next_entry("killed", since)) << round << ": " << driver_->last_error();
    ASSERT_TRUE(app_->wait_for_exit(20s)) << round;
    // The agent holds the new key now; the program had no moment after its answer.
    ASSERT_NE(agent_key(), key_before) << round;

    since = driver_->last_seq();
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(driver_->wait_for("hello", since, 40000)) << round << ": " << driver_->last_error();
    ASSERT_TRUE(driver_->shows(kOnline, 40s)) << round << ": " << driver_->read("document.body.innerText") << app_->stderr_text();
    // The first hello went under the newer key, the one the agent holds: it saw no hello it could not verify.
    EXPECT_FALSE(next_entry("unauthorized", since, 1000)) << round;
    EXPECT_EQ(driver_->control_call("GET", "/devices")[0]["badMacs"], 0) << round;
    // A message goes out and is answered under the new key.
    ASSERT_NO_FATAL_FAILURE(sealed_message_reaches_agent("after the key change " + std::to_string(round))) << round;
    std::this_thread::sleep_for(3s);
  }
}

TEST_F(KeyChange, AForgedRefusalOfAHelloKeepsTheProgramTryingAndSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  const std::string refusal = R"({"t":"error","code":"unauthorized"})";
  driver_->control_call("POST", "/relay", {{"index", 0}, {"intercept", {{"room", room()}, {"text", refusal}}}});
  const int since = driver_->last_seq();
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "gone"}});
  const auto first = next_entry("(intercepted)", since);
  ASSERT_TRUE(first) << driver_->last_error();

  // The window says why the agent is offline, and the program tries again.
  EXPECT_TRUE(driver_->shows(kNotice + ".startsWith('Агент не принял это устройство')"))
      << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-offline-notice button')].some((b) => b.textContent === 'Подключить снова')"));
  screenshot("main-window-agent-refused.png");
  ASSERT_TRUE(next_entry("(intercepted)", (*first)["seq"].get<int>(), 30000)) << "no further hello: " << driver_->last_error();

  driver_->control_call("POST", "/relay", {{"index", 0}, {"intercept", {{"room", room()}, {"text", nullptr}}}});
  ASSERT_TRUE(driver_->shows(kOnline, 60s)) << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-offline-notice') === null"));
  EXPECT_FALSE(agent_key().empty());
}

TEST_F(KeyChange, APairingTheAgentEndsSaysSoAndOffersToPairAgain) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  driver_->control_call("POST", "/send", {{"frame", {{"t", "error"}, {"code", "unauthorized"}, {"message", "revoked"}}}});
  ASSERT_TRUE(driver_->shows(kNotice + ".startsWith('Агент завершил сопряжение с этим устройством')"))
      << driver_->read("document.body.innerText");
  screenshot("main-window-pairing-ended.png");
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-offline-notice button')].find((b) => b.textContent === 'Подключить снова')"));
  EXPECT_TRUE(driver_->shows(R"(document.querySelector('[aria-label="Подключение агента Zun Desktop"]') !== null)"))
      << driver_->read("document.body.innerText");
}

}  // namespace
}  // namespace zun::test
