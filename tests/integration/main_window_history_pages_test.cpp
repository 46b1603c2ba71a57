// A long conversation after a restart: the program shows the agent's newest
// page, and the person reaches the first message by turning the mouse wheel
// up, as far as the agent's history goes. What the agent was asked for is
// read from the double's frame log, what the window shows through the web
// engine's remote inspector.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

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

  // 120 agent messages, then a restart: the window holds the newest page of 50.
  void restart_after_120_messages() {
    start_paired();
    const Json flood = driver_->control_call("POST", "/flood", {{"count", 120}});
    ASSERT_EQ(flood.value("sent", 0), 120) << flood.dump();
    app_->terminate();
    ASSERT_NO_FATAL_FAILURE(start_with({}));
    ASSERT_TRUE(driver_->shows(kLastShown + " === 'Сообщение 120' && " + kLength + " === '50'", 60s)) << driver_->read(kLength);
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
  ASSERT_NO_FATAL_FAILURE(restart_after_120_messages());
  keys({"ctrl+f"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.placeholder === 'Найти в диалоге...'"));
  type_text("Сообщение 5");  // in messages 5 and 50 to 59, none of them loaded
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-search-count')?.textContent === '0 / 0'"
                             " && document.querySelector('.zun-search-scope')?.textContent === 'Поиск только по загруженным сообщениям'"))
      << driver_->read("document.querySelector('.zun-search-bar')?.innerText");
  screenshots_at_widths("find-after-restart");
}

// While a page is on its way the loading row stands above the first
// message, in view and clear of it. The agent leaves older pages unanswered
// and keeps answering everything else, so the connection stays up; a request
// the window has given up meanwhile is asked again by the next turn of the wheel.
TEST_F(HistoryPagesInWindow, TheLoadingRowStandsAboveTheFirstMessageWhileAPageIsOnItsWay) {
  ASSERT_NO_FATAL_FAILURE(restart_after_120_messages());

  const Json armed = driver_->control_call("POST", "/fault", {{"kind", "ignore_older_history"}, {"count", 1000}});
  ASSERT_EQ(armed["faults"]["ignoreOlderHistory"], 1000) << armed.dump();
  const std::string loading_row = "document.querySelector('.zun-history-loading')";
  const std::string loading = loading_row + "?.textContent === 'Загрузка более ранних сообщений…'";
  const auto at_top_and_loading = [&] {
    if (driver_->read(loading + " && document.querySelector('.zun-chat-stream').scrollTop === 0") == true) return true;
    wheel_up(15);
    return false;
  };
  ASSERT_TRUE(eventually(at_top_and_loading, 60s)) << driver_->read(kFirstShown);
  EXPECT_EQ(driver_->read(loading_row + ".getAttribute('role')"), "status");
  EXPECT_NE(driver_->read("document.activeElement === " + loading_row), true);
  for (const int width : {1280, 640}) {
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
    // In the stream's view, and above the first message without touching it.
    const std::string placed =
        "(() => { const row = " + loading_row + ".getBoundingClientRect();"
        " const view = document.querySelector('.zun-chat-stream').getBoundingClientRect();"
        " const first = document.querySelector('.zun-msg-row').getBoundingClientRect();"
        " return row.height > 0 && row.top >= view.top && row.bottom <= first.top; })()";
    EXPECT_TRUE(eventually([&] { return at_top_and_loading() && driver_->read(placed) == true; }, 30s))
        << driver_->read("(() => { const row = " + loading_row + "; const box = row.getBoundingClientRect();"
                         " return {text: row.textContent, top: box.top, height: box.height,"
                         " view: document.querySelector('.zun-chat-stream').getBoundingClientRect().top,"
                         " first: document.querySelector('.zun-msg-row').getBoundingClientRect().top}; })()")
               .dump();
    screenshot("main-window-history-loading-" + std::to_string(width) + ".png");
  }
  // Every page asked for went unanswered: the row above was the request's own.
  EXPECT_EQ(driver_->read(kFirstShown), "Сообщение 71");
}

// The agent never answers the first request for an older page. The window
// gives it up instead of saying forever that a page is loading, and with the
// person still at the top asks for that page again; this answer is shown.
TEST_F(HistoryPagesInWindow, AnOlderPageThatNeverComesIsGivenUpAndAskedForAgain) {
  ASSERT_NO_FATAL_FAILURE(restart_after_120_messages());
  // Every text the loading row takes, in order, so that a short gap between two requests is seen too.
  ASSERT_EQ(driver_->read("(() => { window.__zunLoadingTexts = [];"
                          " new MutationObserver(() => { const text = document.querySelector('.zun-history-loading')?.textContent ?? '';"
                          " if (window.__zunLoadingTexts.at(-1) !== text) window.__zunLoadingTexts.push(text); })"
                          ".observe(document.body, {subtree: true, childList: true, characterData: true}); return true; })()"),
            true);

  const Json armed = driver_->control_call("POST", "/fault", {{"kind", "ignore_older_history"}});
  ASSERT_EQ(armed["faults"]["ignoreOlderHistory"], 1) << armed.dump();
  const int since = driver_->last_seq();
  const std::string loading_text = "document.querySelector('.zun-history-loading')?.textContent";
  ASSERT_TRUE(eventually([&] {
    wheel_up(15);
    return driver_->read(loading_text) == "Загрузка более ранних сообщений…";
  }, 60s)) << driver_->read(kFirstShown);
  const auto ignored = driver_->ask({{"op", "wait"}, {"t", "history_ignored"}, {"dir", "event"}, {"since", since}, {"timeoutMs", 20000}});
  ASSERT_TRUE(ignored.has_value()) << driver_->last_error();

  // The unanswered request is given up: the notice goes.
  ASSERT_TRUE(driver_->shows("(() => { const texts = window.__zunLoadingTexts;"
                             " const shown = texts.indexOf('Загрузка более ранних сообщений…');"
                             " return shown >= 0 && texts.indexOf('', shown) > shown; })()", 60s))
      << driver_->read("window.__zunLoadingTexts").dump();

  // The person is still at the top and turns the wheel: the page is asked for again, and comes.
  ASSERT_TRUE(eventually([&] {
    wheel_up(2);
    return driver_->read("Number(" + kLength + ") >= 100") == true;
  }, 60s)) << driver_->read(kLength) << " " << history_requests(since).dump();
  std::vector<double> asked_before;
  for (const Json& request : history_requests(since)) {
    if (request["frame"]["before_ts"].is_number()) asked_before.push_back(request["frame"]["before_ts"].get<double>());
  }
  ASSERT_GE(asked_before.size(), 2u) << history_requests(since).dump();
  EXPECT_EQ(asked_before[0], asked_before[1]) << "the page given up is the one asked for again";
  const Json answers = driver_->ask({{"op", "log"}, {"t", "history"}, {"dir", "out"}, {"since", ignored->value("seq", 0)}})
                           .value_or(Json::array());
  ASSERT_FALSE(answers.empty()) << driver_->last_error();
  const Json& rows = answers[0]["frame"]["messages"];
  ASSERT_EQ(rows.size(), 50u) << answers[0].dump();
  EXPECT_EQ(rows.front().value("text", ""), "Сообщение 21");
  EXPECT_EQ(rows.back().value("text", ""), "Сообщение 70");
  screenshot("main-window-history-asked-again.png");
}

}  // namespace
}  // namespace zun::test
