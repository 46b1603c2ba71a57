#pragma once
// The real program paired with the agent double, for tests of the pictures an
// agent sends: frames sent through the double's control, a small picture to
// send, and the order in which the stream shows the agent's messages.
#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/delivery_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {

class PicturesInWindow : public DeliveryWindow {
 protected:
  void agent_sends(const nlohmann::json& frame) {
    const nlohmann::json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }

  // The relay goes away with the link and comes back.
  void relay_drop() {
    driver_->control_call("POST", "/relay", {{"index", 0}, {"down", true}});
    driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "relay lost"}});
    ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true", 30s));
    const int since = driver_->last_seq();
    driver_->control_call("POST", "/relay", {{"index", 0}, {"down", false}});
    // Back online, the program has asked for the newest page and merged it.
    ASSERT_TRUE(driver_->wait_for("history", since, 60'000)) << driver_->last_error();
    ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === false", 60s));
  }

  // A small picture, as base64.
  static std::string small_picture() {
    const TempFolder folder;
    tool_output({"/usr/bin/convert", "-size", "64x48", "xc:#e76f51", (folder / "picture.png").string()}, 20s);
    return base64_encode(as_bytes(read_text(folder / "picture.png")));
  }

  // The message ids of the conversation in the order the stream holds them, read
  // while the person turns the wheel up from the newest message to the first.
  nlohmann::json stream_order() {
    const std::string collect =
        "(() => { const seen = window.__zunOrder = window.__zunOrder || {};"
        " document.querySelectorAll('.zun-chat-stream [data-index]').forEach((slot) => {"
        "   const id = slot.querySelector('[data-message-id]')?.dataset.messageId; if (id) seen[slot.dataset.index] = id; });"
        " return seen[0] !== undefined; })()";
    const nlohmann::json at = driver_->read("(() => { const r = document.querySelector('.zun-chat-stream').getBoundingClientRect();"
                                  " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()");
    if (!at.is_array()) return nlohmann::json();
    const std::string window = find_window_id(kMainTitle);
    const bool top = eventually([&] {
      if (driver_->read(collect) == true) return true;
      tool_output({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(at[0].get<int>()),
                   std::to_string(at[1].get<int>()), "click", "--repeat", "3", "--delay", "40", "4"});
      return driver_->read(collect) == true;
    }, 120s);
    if (!top) return nlohmann::json();
    return driver_->read("(() => { const seen = window.__zunOrder; const n = Object.keys(seen).length;"
                         " return Array.from({length: n}, (_, i) => seen[i] ?? null); })()");
  }
};

}  // namespace zun::test
