// Pictures an agent sends over a long run with a restart and lost links: each
// one shows in the window, live or from history, when the person scrolls to
// it. The double writes the agent's frames and keeps its history as an agent
// host does; the relay is taken away and given back through its control.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/base64.hpp"
#include "support/delivery_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kAgentRows = "[...document.querySelectorAll('.zun-msg-row.is-assistant')]";

class PicturesInWindow : public DeliveryWindow {
 protected:
  void agent_sends(const Json& frame) {
    const Json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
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
  Json stream_order() {
    const std::string collect =
        "(() => { const seen = window.__zunOrder = window.__zunOrder || {};"
        " document.querySelectorAll('.zun-chat-stream [data-index]').forEach((slot) => {"
        "   const id = slot.querySelector('[data-message-id]')?.dataset.messageId; if (id) seen[slot.dataset.index] = id; });"
        " return seen[0] !== undefined; })()";
    const Json at = driver_->read("(() => { const r = document.querySelector('.zun-chat-stream').getBoundingClientRect();"
                                  " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()");
    if (!at.is_array()) return Json();
    const std::string window = find_window_id(kMainTitle);
    const bool top = eventually([&] {
      if (driver_->read(collect) == true) return true;
      tool_output({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(at[0].get<int>()),
                   std::to_string(at[1].get<int>()), "click", "--repeat", "3", "--delay", "40", "4"});
      return driver_->read(collect) == true;
    }, 120s);
    if (!top) return Json();
    return driver_->read("(() => { const seen = window.__zunOrder; const n = Object.keys(seen).length;"
                         " return Array.from({length: n}, (_, i) => seen[i] ?? null); })()");
  }
};

// A long run compressed: a picture every two minutes of the agent's time, each
// followed by more messages than one page of history holds, the relay lost
// after each, and the program ended with Ctrl+Q half way. Every picture shows
// at the end, live or from history, when the person scrolls to it.
TEST_F(PicturesInWindow, EveryPictureTheAgentSentShowsAcrossARestartAndRelayDrops) {
  start_paired();
  const std::string picture = small_picture();
  const double start = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  constexpr int kPictures = 4;
  constexpr int kAfterEach = 60;  // more than the 50 rows of the newest page

  for (int n = 1; n <= kPictures; ++n) {
    if (n == kPictures / 2 + 1) {
      std::this_thread::sleep_for(3s);
      keys({"ctrl+q"});
      ASSERT_TRUE(app_->wait_for_exit(20s));
      ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
      ASSERT_NO_FATAL_FAILURE(start_with({}));
      ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === false", 60s));
    }
    const std::string id = "pic-" + std::to_string(n);
    agent_sends({{"t", "image"}, {"id", id}, {"name", id + ".png"}, {"mime", "image/png"}, {"ts", start + n * 120.0},
                 {"data_b64", picture}});
    ASSERT_TRUE(driver_->shows("document.querySelector('[data-message-id=\"" + id + "\"] img')?.naturalWidth === 64", 30s))
        << id << ": " << driver_->read("document.querySelector('.zun-chat-stream')?.innerText ?? ''");
    const Json flood = driver_->control_call("POST", "/flood", {{"count", kAfterEach}, {"from", (n - 1) * kAfterEach + 1}});
    ASSERT_EQ(flood.value("sent", 0), kAfterEach) << flood.dump();
    ASSERT_TRUE(driver_->shows(kAgentRows + ".some((r) => r.textContent.includes('Сообщение " + std::to_string(n * kAfterEach) + "'))", 30s));
    ASSERT_NO_FATAL_FAILURE(relay_drop());
    std::this_thread::sleep_for(2s);
  }

  // The person scrolls from the newest message to the first; every picture met on the way is drawn.
  ASSERT_EQ(driver_->read("(() => { const seen = window.__zunPictures = new Set();"
                          " const note = (img) => { if (img.naturalWidth === 64) seen.add(img.closest('[data-message-id]')?.dataset.messageId); };"
                          " document.querySelectorAll('.zun-msg-row img').forEach((img) => img.complete && note(img));"
                          " document.addEventListener('load', (e) => { if (e.target.tagName === 'IMG') note(e.target); }, true);"
                          " return true; })()"),
            true);
  const std::string seen_all = "(() => { const seen = window.__zunPictures; return Array.from({length: " +
                               std::to_string(kPictures) + "}, (_, i) => 'pic-' + (i + 1)).every((id) => seen.has(id)); })()";
  const Json at = driver_->read("(() => { const r = document.querySelector('.zun-chat-stream').getBoundingClientRect();"
                                " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()");
  ASSERT_TRUE(at.is_array());
  const std::string window = find_window_id(kMainTitle);
  ASSERT_TRUE(eventually([&] {
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(at[0].get<int>()),
                 std::to_string(at[1].get<int>()), "click", "--repeat", "3", "--delay", "80", "4"});
    std::this_thread::sleep_for(300ms);
    return driver_->read(seen_all) == true;
  }, 180s)) << "pictures drawn: " << driver_->read("[...window.__zunPictures]").dump()
            << "; first shown: " << driver_->read("document.querySelector('.zun-msg-row .zun-msg-body')?.textContent ?? ''");
  screenshots_at_widths("pictures-after-restart-and-drops");
}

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
