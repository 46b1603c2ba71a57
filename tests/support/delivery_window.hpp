#pragma once
// The person's messages in the real program and what reached the agent: the
// rows the window shows for them, and the double's count of what it received.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {

inline const std::string kLastUserRow = "[...document.querySelectorAll('.zun-msg-row.is-user')].at(-1)";
inline const std::string kOnline = "document.querySelectorAll('.zun-rail-item').length === 1"
                                   " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')";

// The person's row with `text`: on its way, not sent (with both buttons), or sent (neither mark).
inline std::string row_with(const std::string& text) {
  return "[...document.querySelectorAll('.zun-msg-row.is-user')].find((row) => row.innerText.includes(" + js_text(text) + "))";
}
inline std::string sending(const std::string& text) {
  return "(" + row_with(text) + "?.querySelector('.zun-msg-sending') != null)";
}
inline std::string not_sent(const std::string& text) {
  return "(() => { const row = " + row_with(text) +
         "; const buttons = [...(row?.querySelectorAll('button') ?? [])].map((b) => b.textContent.trim());"
         " return (row?.querySelector('[role=alert]')?.textContent ?? '').includes('не отправлен')"
         " && buttons.includes('Отправить снова') && buttons.includes('Изменить'); })()";
}
inline std::string sent(const std::string& text) {
  return "(() => { const row = " + row_with(text) +
         "; return row != null && row.querySelector('.zun-msg-sending') == null && row.querySelector('[role=alert]') == null; })()";
}

class DeliveryWindow : public PairedWindow {
 protected:
  using Json = nlohmann::json;

  // Pairs with an agent reached only through the first relay, with `features` when given.
  void start_paired_on_relay(const Json& features = Json(), const std::vector<std::string>& extra_env = {}) {
    Json script = {{"op", "script"}, {"localServer", nullptr}, {"relays", Json::array()}};
    if (!features.is_null()) script["features"] = features;
    ASSERT_TRUE(driver_->ask(script)) << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_paired(extra_env));
  }

  // The relay room of the open link.
  std::string open_room() {
    std::string room;
    for (const Json& each : driver_->control_call("GET", "/connections")) {
      if (each["authenticated"] == true && each["closed"] == false && each["room"].is_string()) room = each["room"];
    }
    return room;
  }

  // The relay loses the next sealed text of the open link's room, and the link with it.
  void drop_next_sealed_text() {
    const std::string room = open_room();
    ASSERT_FALSE(room.empty()) << driver_->control_call("GET", "/connections").dump();
    ASSERT_FALSE(driver_->control_call("POST", "/relay", {{"index", 0}, {"dropSealed", {{"room", room}}}}).contains("error"));
  }

  // A file of `bytes` zeros in `folder`, sparse: the disk does not hold them.
  static std::filesystem::path sparse_file(const TempFolder& folder, const std::string& name, std::uintmax_t bytes) {
    const std::filesystem::path file = folder / name;
    std::ofstream(file).close();
    std::filesystem::resize_file(file, bytes);
    return file;
  }

  // The double's account of the upload with that id, once there is one.
  Json upload_named(const std::string& id) {
    for (const Json& each : driver_->control_call("GET", "/uploads")) {
      if (each["id"] == id) return each;
    }
    return Json();
  }

  // Types `text` into the composer and sends it with Enter.
  void send_typed(const std::string& text) {
    ASSERT_TRUE(click(".zun-composer-textarea"));
    type_text(text);
    keys({"Return"});
  }

  // How many messages with `text` the agent received.
  int received(const std::string& text) {
    const auto log = driver_->ask({{"op", "log"}, {"t", "msg"}, {"dir", "in"}});
    int count = 0;
    for (const Json& entry : log.value_or(Json::array())) {
      if (entry["frame"].value("text", "") == text) ++count;
    }
    return count;
  }

  // The agent's first message with `text` after `since`.
  std::optional<Json> next_message(const std::string& text, int since, std::chrono::milliseconds deadline) {
    std::optional<Json> found;
    eventually([&] {
      const auto log = driver_->ask({{"op", "log"}, {"t", "msg"}, {"dir", "in"}, {"since", since}});
      for (const Json& entry : log.value_or(Json::array())) {
        if (entry["frame"].value("text", "") == text) found = entry;
      }
      return found.has_value();
    }, deadline);
    return found;
  }

  // A round trip through the agent: once its words show, every frame it wrote before them has been read.
  void agent_says(const std::string& text) {
    ASSERT_FALSE(driver_->control_call("POST", "/send", {{"frame", {{"t", "msg"}, {"id", "said-" + text}, {"role", "assistant"}, {"text", text}}}})
                     .contains("error"));
    ASSERT_TRUE(driver_->shows("document.querySelector('.zun-chat-stream')?.innerText.includes(" + js_text(text) + ") === true"))
        << driver_->read("document.body.innerText");
  }

  // Ends the program the hard way and starts it again on the same home.
  void kill_and_start_again() {
    ASSERT_EQ(::kill(app_->pid(), SIGKILL), 0);
    app_.reset();
    ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_with({}));
  }
};

}  // namespace zun::test
