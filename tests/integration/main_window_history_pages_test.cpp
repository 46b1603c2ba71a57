// A long conversation after a restart: the program shows the agent's newest
// page, and the person reaches the first message by turning the mouse wheel
// up, as far as the agent's history goes. What the agent was asked for is
// read from the double's frame log, what the window shows through the web
// engine's remote inspector.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kFirstShown =
    "(document.querySelector('.zun-msg-row .zun-msg-body')?.textContent.trim() ?? '')";
const std::string kLastShown =
    "([...document.querySelectorAll('.zun-msg-row .zun-msg-body')].at(-1)?.textContent.trim() ?? '')";
const std::string kLength = "(document.querySelector('.zun-window')?.dataset.conversationLength ?? '')";

class HistoryPagesInWindow : public PairedWindow {
 protected:
  // Turns the wheel up `clicks` times with the pointer over the conversation.
  void wheel_up(int clicks) {
    const Json at = driver_->read(
        "(() => { const r = document.querySelector('.zun-chat-stream')?.getBoundingClientRect();"
        " return r ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : null; })()");
    ASSERT_TRUE(at.is_array()) << driver_->read("document.body.innerText");
    const std::string window = find_window_id(kMainTitle);
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(at[0].get<int>()),
                 std::to_string(at[1].get<int>()), "click", "--repeat", std::to_string(clicks), "--delay", "40", "4"});
  }

  // The history requests the agent received since `since`.
  Json history_requests(int since) {
    return driver_->ask({{"op", "log"}, {"t", "history"}, {"dir", "in"}, {"since", since}}).value_or(Json::array());
  }
};

TEST_F(HistoryPagesInWindow, ScrollingUpAfterARestartReachesTheFirstMessage) {
  start_paired();
  const Json flood = driver_->control_call("POST", "/flood", {{"count", 250}});
  ASSERT_EQ(flood.value("sent", 0), 250) << flood.dump();
  ASSERT_TRUE(driver_->shows(kLastShown + " === 'Сообщение 250'", 60s)) << driver_->read(kLastShown);

  app_->terminate();
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kLastShown + " === 'Сообщение 250' && " + kLength + " === '50'", 60s))
      << driver_->read(kLength) << " " << driver_->read(kLastShown);
  // Whether the loading row ever said something, and whether anything took the focus meanwhile.
  ASSERT_EQ(driver_->read("(() => { window.__zunLoading = []; const focused = document.activeElement;"
                          " window.__zunFocusKept = true;"
                          " new MutationObserver(() => { const row = document.querySelector('.zun-history-loading');"
                          " if (row?.textContent) window.__zunLoading.push([row.getAttribute('role'), row.textContent]);"
                          " if (document.activeElement !== focused) window.__zunFocusKept = false; })"
                          ".observe(document.body, {subtree: true, childList: true, characterData: true}); return true; })()"),
            true);

  // The person turns the wheel up until the conversation goes no further.
  ASSERT_TRUE(eventually([&] {
    wheel_up(15);
    return driver_->read(kFirstShown) == "Сообщение 1" && driver_->read(kLength) == "250";
  }, 120s)) << driver_->read(kFirstShown) << " of " << driver_->read(kLength);
  screenshot("main-window-history-at-first-message.png");

  // Every page was asked for once, each before the oldest row then shown.
  const Json requests = history_requests(since);
  ASSERT_GE(requests.size(), 5u) << requests.dump();
  EXPECT_TRUE(requests[0]["frame"]["before_ts"].is_null()) << requests.dump();
  std::optional<double> previous;
  int older = 0;
  for (const Json& request : requests) {
    const Json& before = request["frame"]["before_ts"];
    if (before.is_null()) continue;
    ++older;
    ASSERT_TRUE(before.is_number()) << request.dump();
    if (previous) {
      EXPECT_LT(before.get<double>(), *previous) << requests.dump();
    }
    previous = before.get<double>();
  }
  EXPECT_EQ(older, 4) << requests.dump();

  // At the start of the conversation more turns of the wheel ask for nothing.
  const int at_start = driver_->last_seq();
  wheel_up(10);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(history_requests(at_start).size(), 0u);
  EXPECT_EQ(driver_->read(kFirstShown), "Сообщение 1");

  const Json loading = driver_->read("window.__zunLoading");
  ASSERT_TRUE(loading.is_array() && !loading.empty()) << loading.dump();
  EXPECT_EQ(loading[0], Json::array({"status", "Загрузка более ранних сообщений…"}));
  EXPECT_EQ(driver_->read("window.__zunFocusKept"), true);
  EXPECT_EQ(driver_->read("document.querySelector('.zun-history-loading')?.textContent"), "");

  for (const int width : {1280, 640}) {
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
    screenshot("main-window-history-top-" + std::to_string(width) + ".png");
  }
}

// After a restart only the newest page is in the window: find says that it
// searched only the messages loaded, instead of a bare "0 / 0".
TEST_F(HistoryPagesInWindow, FindAfterARestartSaysOnlyLoadedMessagesWereSearched) {
  start_paired();
  const Json flood = driver_->control_call("POST", "/flood", {{"count", 120}});
  ASSERT_EQ(flood.value("sent", 0), 120) << flood.dump();
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kLastShown + " === 'Сообщение 120' && " + kLength + " === '50'", 60s)) << driver_->read(kLength);
  keys({"ctrl+f"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.placeholder === 'Найти в диалоге...'"));
  type_text("Сообщение 5");  // in messages 5 and 50 to 59, none of them loaded
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-search-count')?.textContent === '0 / 0'"
                             " && document.querySelector('.zun-search-scope')?.textContent === 'Поиск только по загруженным сообщениям'"))
      << driver_->read("document.querySelector('.zun-search-bar')?.innerText");
  screenshots_at_widths("find-after-restart");
}

// While a page is on its way the loading row stands above the first
// message, in view and clear of it. The agent stalls, so the page does not come.
TEST_F(HistoryPagesInWindow, TheLoadingRowStandsAboveTheFirstMessageWhileAPageIsOnItsWay) {
  start_paired();
  const Json flood = driver_->control_call("POST", "/flood", {{"count", 120}});
  ASSERT_EQ(flood.value("sent", 0), 120) << flood.dump();
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kLastShown + " === 'Сообщение 120' && " + kLength + " === '50'", 60s)) << driver_->read(kLength);

  driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}});
  const std::string loading_row = "document.querySelector('.zun-history-loading')";
  ASSERT_TRUE(eventually([&] {
    wheel_up(15);
    return driver_->read(loading_row + "?.textContent") == "Загрузка более ранних сообщений…" &&
           driver_->read("document.querySelector('.zun-chat-stream').scrollTop === 0") == true;
  }, 60s)) << driver_->read(kFirstShown);
  EXPECT_EQ(driver_->read(loading_row + ".getAttribute('role')"), "status");
  EXPECT_NE(driver_->read("document.activeElement === " + loading_row), true);
  for (const int width : {1280, 640}) {
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
    // In the stream's view, and above the first message without touching it.
    EXPECT_TRUE(driver_->shows("(() => { const row = " + loading_row + ".getBoundingClientRect();"
                               " const view = document.querySelector('.zun-chat-stream').getBoundingClientRect();"
                               " const first = document.querySelector('.zun-msg-row').getBoundingClientRect();"
                               " return row.height > 0 && row.top >= view.top && row.bottom <= first.top; })()"))
        << driver_->read("[" + loading_row + ".getBoundingClientRect().bottom, document.querySelector('.zun-msg-row').getBoundingClientRect().top]");
    screenshot("main-window-history-loading-" + std::to_string(width) + ".png");
  }
  driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", false}});
}

}  // namespace
}  // namespace zun::test
