// Pictures an agent sends live, then the link lost or moved and the newest
// page of history brought back: each picture keeps its place in the window.
// The double writes the agent's frames and keeps its history as an agent host
// does; the relay is taken away and given back through its control.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "support/pictures_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// Sixty pictures come live, then the link is lost or moves and the newest page
// of history brings back the newest fifty of them. The agent's clock runs half
// a minute behind the window's, so each picture's row bears an earlier time
// than the window gave the picture when it came, as when a busy window takes
// pictures in long after the agent sent the next ones. Every picture keeps its
// place: each once, in the order they came, the newest at the end.
class PicturesThroughAReload : public PicturesInWindow {
 protected:
  static constexpr int kPictures = 60;

  void pictures_keep_their_places_through(const std::function<void()>& reload) {
    const std::string picture = small_picture();
    const double agent_clock = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 30;
    Json expected = Json::array();
    for (int n = 0; n < kPictures; ++n) {
      const std::string id = "pic-" + std::to_string(n);
      expected.push_back(id);
      ASSERT_NO_FATAL_FAILURE(agent_sends({{"t", "image"}, {"id", id}, {"name", id + ".png"}, {"mime", "image/png"},
                                           {"ts", agent_clock + n * 0.01}, {"data_b64", picture}}));
    }
    ASSERT_TRUE(driver_->shows("document.querySelector('[data-message-id=\"pic-59\"] img')?.naturalWidth === 64", 30s))
        << driver_->read("document.querySelector('.zun-chat-stream')?.innerText ?? ''");
    ASSERT_NO_FATAL_FAILURE(reload());
    // Once the agent's next words show, the page asked for before them is in the window.
    ASSERT_NO_FATAL_FAILURE(agent_says("Готово"));
    expected.push_back("said-Готово");

    const Json last_drawn = driver_->read(
        "(() => { const slots = [...document.querySelectorAll('.zun-chat-stream [data-index]')]"
        ".sort((a, b) => a.dataset.index - b.dataset.index);"
        " return slots.slice(-2).map((slot) => slot.querySelector('[data-message-id]')?.dataset.messageId ?? null); })()");
    EXPECT_EQ(last_drawn, Json::array({"pic-59", "said-Готово"}));
    EXPECT_EQ(stream_order(), expected);
  }
};

TEST_F(PicturesThroughAReload, PicturesKeepTheirPlacesWhenTheRelayDropsAndComesBack) {
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay());
  pictures_keep_their_places_through([&] { relay_drop(); });
  screenshots_at_widths("pictures-after-a-relay-drop");
}

TEST_F(PicturesThroughAReload, PicturesKeepTheirPlacesWhenTheLinkMovesToTheLocalAddress) {
  // The local address is out of reach until the pictures are in.
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "lan_down"}}).contains("error"));
  ASSERT_NO_FATAL_FAILURE(start_paired());
  pictures_keep_their_places_through([&] {
    const int reachable = driver_->last_seq();
    ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "lan_down"}, {"on", false}}).contains("error"));
    // At a following ping the link moves there and asks for the newest page again.
    const auto on_local_address = [&] {
      for (const Json& each : driver_->control_call("GET", "/connections")) {
        if (each["authenticated"] == true && each["closed"] == false && each["kind"] == "lan") return true;
      }
      return false;
    };
    ASSERT_TRUE(eventually(on_local_address, 90s)) << driver_->control_call("GET", "/connections").dump();
    ASSERT_TRUE(driver_->wait_for("history", reachable, 30'000)) << driver_->last_error();
  });
}

}  // namespace
}  // namespace zun::test
