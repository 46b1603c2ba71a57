#pragma once
// The main window with a paired agent that sends pictures, and the person
// checking that what they type still reaches the agent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/paired_window.hpp"

namespace zun::test {

class PictureWindow : public PairedWindow {
 protected:
  void agent_sends(const nlohmann::json& frame) {
    const nlohmann::json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }

  // The person types `text` in the message field and sends it; the agent gets it.
  void message_reaches_agent(const std::string& text) {
    // Only the messages the agent received: the whole log carries every picture and history page.
    const auto received = driver_->ask({{"op", "log"}, {"t", "msg"}, {"dir", "in"}});
    ASSERT_TRUE(received.has_value()) << driver_->last_error();
    const int since = received->empty() ? 0 : received->back()["seq"].get<int>();
    ASSERT_TRUE(click(".zun-composer-textarea"));
    type_text(text);
    keys({"Return"});
    const auto sent = driver_->wait_for("msg", since, 30'000);
    ASSERT_TRUE(sent.has_value()) << "the typed message never reached the agent: " << driver_->last_error();
  }
};

}  // namespace zun::test
