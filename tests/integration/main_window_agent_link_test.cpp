// The real program against an agent host that keeps to the protocol but not
// to the double's habits: one that ends a hello under a key it no longer
// holds with a bare close, one that answers with plain errors after the
// welcome, and one whose pongs stop. What the agent saw is read from the
// double's frame log, what the window shows from its page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/delivery_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kLatency = "(document.querySelector('.zun-transport-pill')?.textContent ?? '')";

class AgentLink : public DeliveryWindow {
 protected:
  std::optional<Json> next_entry(const std::string& type, int since, int timeout_ms = 30000) {
    return driver_->ask({{"op", "wait"}, {"t", type}, {"since", since}, {"timeoutMs", timeout_ms}});
  }

  // The open authenticated agent connection's id.
  std::string open_link() {
    std::string id;
    for (const Json& each : driver_->control_call("GET", "/connections")) {
      if (each["authenticated"] == true && each["closed"] == false) id = each["id"];
    }
    return id;
  }

  int count(const std::string& type, const std::string& dir, const std::string& conn, int since = 0) {
    const auto entries = driver_->ask({{"op", "log"}, {"t", type}, {"dir", dir}, {"conn", conn}, {"since", since}});
    return entries ? static_cast<int>(entries->size()) : -1;
  }

  // Types a message and waits for it on the agent's side.
  std::optional<Json> type_message(const std::string& text) {
    const int since = driver_->last_seq();
    if (!click(".zun-composer-textarea")) return std::nullopt;
    type_text(text);
    keys({"Return"});
    return driver_->wait_for("msg", since);
  }
};

TEST_F(AgentLink, AKeyChangeTheAgentTookBeforeTheLinkBrokeIsFoundAgainWhenWrongKeysGetOnlyAClose) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"refuseHello", "close"}})) << driver_->last_error();
  int since = driver_->last_seq();
  ASSERT_FALSE(driver_->control_call("POST", "/rekey", Json::object()).contains("error"));
  ASSERT_TRUE(next_entry("rekeyed", since)) << driver_->last_error();
  // Nothing comes under the new key before the link breaks.
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "gone"}});

  // A hello under the old key ends in a close; the next one, under the new key, is welcomed.
  ASSERT_TRUE(next_entry("authenticated", since, 40000)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kOnline, 30s)) << driver_->read("document.body.innerText");
  EXPECT_LE(static_cast<int>(driver_->ask({{"op", "log"}, {"t", "hello"}, {"dir", "in"}, {"since", since}})->size()), 2);
  const auto sent = type_message("after the key change");
  ASSERT_TRUE(sent) << driver_->last_error();
  EXPECT_EQ((*sent)["sealed"], true);

  // And after a restart in the middle of the next key change.
  std::this_thread::sleep_for(3s);
  const Json armed = driver_->control_call("POST", "/fault", {{"kind", "kill_on_rekey"}, {"pid", app_->pid()}});
  ASSERT_FALSE(armed.contains("error")) << armed.dump();
  since = driver_->last_seq();
  ASSERT_FALSE(driver_->control_call("POST", "/rekey", Json::object()).contains("error"));
  ASSERT_TRUE(next_entry("killed", since)) << driver_->last_error();
  ASSERT_TRUE(app_->wait_for_exit(20s));
  app_.reset();
  ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(next_entry("authenticated", since, 40000)) << driver_->last_error() << app_->stderr_text();
  ASSERT_TRUE(driver_->shows(kOnline, 30s)) << driver_->read("document.body.innerText");
  EXPECT_LE(static_cast<int>(driver_->ask({{"op", "log"}, {"t", "hello"}, {"dir", "in"}, {"since", since}})->size()), 2);
}

TEST_F(AgentLink, PlainErrorsAfterTheWelcomeKeepTheLinkAndThePairing) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  const std::string link = open_link();
  const int since = driver_->last_seq();
  for (const std::string code : {"busy", "unauthorized"}) {
    const Json sent = driver_->control_call("POST", "/send", {{"frame", {{"t", "error"}, {"code", code}, {"message", "from the path"}}}, {"plain", true}});
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
  }
  // The link carries the next message, and its answer reaches the window.
  const auto typed = type_message("after the errors");
  ASSERT_TRUE(typed) << driver_->last_error();
  EXPECT_EQ((*typed)["conn"], link);
  EXPECT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-msg-row.is-assistant')].some((r) => r.textContent.includes('echo: after the errors'))"))
      << driver_->read("document.body.innerText");
  EXPECT_EQ(count("close", "event", link, since), 0);
  EXPECT_EQ(count("hello", "in", "", since), 0);
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-offline-notice') === null")) << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(kOnline));
}

TEST_F(AgentLink, APongOverdueHidesTheLatencyAndThePingAtTheWelcomeHasItsDeadline) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  ASSERT_TRUE(driver_->shows(kLatency + ".includes('мс')", 30s)) << driver_->read(kLatency);
  screenshots_at_widths("header-latency");

  // Pongs stop while the agent goes on writing: the link lives, its latency is no longer shown.
  const std::string link = open_link();
  driver_->control_call("POST", "/fault", {{"kind", "drop_pongs"}});
  driver_->control_call("POST", "/script", {{"reply", "none"}});
  std::thread writer([&] { driver_->control_call("POST", "/flood", {{"count", 40}, {"perSecond", 1}, {"conn", link}}); });
  const bool hidden = driver_->shows(kOnline + " && !" + kLatency + ".includes('мс')", 45s);
  if (hidden) screenshots_at_widths("header-latency-overdue");
  writer.join();
  ASSERT_TRUE(hidden) << driver_->read(kLatency);

  // A link whose agent never pongs: the ping written at its welcome is its only one.
  const int since = driver_->last_seq();
  const auto welcomed = next_entry("authenticated", since, 40000);
  ASSERT_TRUE(welcomed) << driver_->last_error();
  const std::string next = (*welcomed)["conn"];
  ASSERT_TRUE(next_entry("close", (*welcomed)["seq"].get<int>(), 30000)) << driver_->last_error();
  EXPECT_EQ(count("ping", "in", next), 1);
}

}  // namespace
}  // namespace zun::test
