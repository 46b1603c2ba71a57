// Pictures an agent sends over a long run with a restart and lost links: each
// one shows in the window, live or from history, when the person scrolls to
// it. The double writes the agent's frames and keeps its history as an agent
// host does; the relay is taken away and given back through its control.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/pictures_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kAgentRows = "[...document.querySelectorAll('.zun-msg-row.is-assistant')]";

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

}  // namespace
}  // namespace zun::test
