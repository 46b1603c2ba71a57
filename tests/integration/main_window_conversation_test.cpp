// The conversation a person sees in the real program, through what can go
// wrong around it: going back to an earlier session, an agent whose link
// drops in the middle of a reply, and a flood of agent messages. Clicks go
// through xdotool; what the agent received is read from the double's frame
// log, what the window shows through the web engine's remote inspector.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// The texts of the shown messages, joined by "|".
const std::string kShownTexts =
    "[...document.querySelectorAll('.zun-msg-row .zun-msg-body')].map((e) => e.textContent.trim()).join('|')";
const std::string kEmptyChat = "[...document.querySelectorAll('h2')].some((h) => h.textContent === 'Диалог с Double Agent')";

class ConversationInWindow : public PairedWindow {
 protected:
  // The sidebar's session with that title.
  static std::string session_titled(const std::string& title) {
    return "[...document.querySelectorAll('.zun-session-item')].find((s) =>"
           " s.querySelector('.zun-session-title')?.textContent === " + js_text(title) + ")";
  }
};

TEST_F(ConversationInWindow, GoingBackToAnEarlierSessionShowsItsMessages) {
  start_paired();
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea')"));
  type_text("hello");
  keys({"Return"});
  ASSERT_TRUE(driver_->shows(kShownTexts + " === 'hello|echo: hello'")) << driver_->read(kShownTexts);

  // The agent lists a second session.
  ASSERT_TRUE(driver_->ask({{"op", "send"},
                            {"frame",
                             {{"t", "sessions"},
                              {"items",
                               {{{"session_key", "main"}, {"title", "Основной"}, {"active", true}},
                                {{"session_key", "s2"}, {"title", "s2"}, {"active", false}}}}}}}))
      << driver_->last_error();

  int since = driver_->last_seq();
  ASSERT_TRUE(click_on(session_titled("s2")));
  ASSERT_TRUE(driver_->wait_for("session_open", since)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kEmptyChat)) << driver_->read(kShownTexts);

  since = driver_->last_seq();
  ASSERT_TRUE(click_on(session_titled("Основной")));
  const auto opened = driver_->wait_for("session_open", since);
  ASSERT_TRUE(opened) << driver_->last_error();
  EXPECT_EQ((*opened)["frame"]["session_key"], "main");
  EXPECT_TRUE(driver_->shows(kShownTexts + " === 'hello|echo: hello'")) << driver_->read(kShownTexts);
  EXPECT_EQ(driver_->read(kEmptyChat), false);
  screenshot("main-window-back-to-session.png");
}

TEST_F(ConversationInWindow, AnAgentLostMidReplyLeavesNoStopButtonAndAMarkedHalfAnswer) {
  start_paired();
  for (const Json& frame : {Json{{"t", "typing"}, {"on", true}}, Json{{"t", "draft"}, {"id", "d1"}, {"text", "Половина отв"}}}) {
    ASSERT_TRUE(driver_->ask({{"op", "send"}, {"frame", frame}})) << driver_->last_error();
  }
  ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Стоп')"))
      << driver_->read("document.body.innerText");

  // The agent goes away mid-reply and cannot be reached again.
  driver_->control_call("POST", "/relay", {{"index", 0}, {"down", true}});
  driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}});
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "gone"}});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true", 30s))
      << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows("![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Стоп')"));
  EXPECT_EQ(driver_->read("(() => { const row = [...document.querySelectorAll('.zun-msg-row')].at(-1);"
                          " return row ? row.querySelector('.zun-msg-body').textContent.trim() + '|'"
                          " + (row.querySelector('.zun-msg-interrupted')?.textContent ?? '') : ''; })()"),
            "Половина отв|Ответ прерван");
  screenshot("main-window-interrupted-reply.png");
}

TEST_F(ConversationInWindow, AFloodOfMessagesAllReachTheConversationOverOneLink) {
  // An agent with a local address is moved to it after a ping, by design a new
  // link; this agent offers none, so any second link is one the flood broke.
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"localServer", nullptr}})) << driver_->last_error();
  start_paired();
  const Json before = driver_->control_call("GET", "/connections");
  const int since = driver_->last_seq();
  const Json flood = driver_->control_call("POST", "/flood", {{"count", 3000}, {"perSecond", 1100}, {"text", "Поток"}});
  ASSERT_EQ(flood.value("sent", 0), 3000) << flood.dump();

  // Every message acknowledged, none twice: the page took each one in.
  const auto acks = [&] {
    const auto log = driver_->ask({{"op", "log"}, {"t", "ack"}, {"dir", "in"}, {"since", since}});
    std::set<std::string> ids;
    for (const auto& entry : log.value_or(Json::array())) ids.insert(entry["frame"].value("id", ""));
    return ids.size();
  };
  EXPECT_TRUE(eventually([&] { return acks() == 3000; }, 120s)) << acks();
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-window')?.dataset.conversationLength === '3000'", 60s))
      << driver_->read("document.querySelector('.zun-window')?.dataset.conversationLength");
  EXPECT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-msg-row .zun-msg-body')].at(-1)?.textContent.trim() === 'Поток 3000'", 60s));

  // The link was never replaced: the same one connection, still open, and no second hello.
  const Json after = driver_->control_call("GET", "/connections");
  EXPECT_EQ(after.size(), before.size()) << after.dump();
  EXPECT_FALSE(after.empty() || after.back().value("closed", true)) << after.dump();
  EXPECT_FALSE(driver_->ask({{"op", "log"}, {"t", "hello"}, {"dir", "in"}, {"since", since}}).value_or(Json::array()).size() > 0);
  screenshot("main-window-after-flood.png");
}

// A conversation longer than the window, shown again after the PIN: it
// opens at its newest message, as after any other way back to it.
TEST_F(ConversationInWindow, UnlockingShowsTheNewestMessage) {
  start_paired();
  const Json flood = driver_->control_call("POST", "/flood", {{"count", 60}, {"perSecond", 200}, {"text", "Поток"}});
  ASSERT_EQ(flood.value("sent", 0), 60) << flood.dump();
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-window')?.dataset.conversationLength === '60'", 60s));

  ASSERT_NO_FATAL_FAILURE(save_first_pin("2468"));
  const std::string lock_screen = R"(document.querySelector('[aria-label="Экран блокировки Zun Desktop"]'))";
  ASSERT_TRUE(driver_->shows(lock_screen + " !== null")) << driver_->read("document.body.innerText");

  ASSERT_NO_FATAL_FAILURE(unlock_with("2468"));
  ASSERT_TRUE(driver_->shows(lock_screen + " === null && document.querySelector('.zun-chat-stream') !== null"))
      << driver_->read("document.body.innerText");
  const std::string below_fold =
      "(() => { const s = document.querySelector('.zun-chat-stream'); return Math.round(s.scrollHeight - s.scrollTop - s.clientHeight); })()";
  const std::string last_in_view =
      "(() => { const s = document.querySelector('.zun-chat-stream').getBoundingClientRect();"
      " const row = [...document.querySelectorAll('.zun-msg-row')].find((r) => r.textContent.includes('Поток 60'));"
      " const r = row?.getBoundingClientRect(); return !!r && r.top >= s.top - 1 && r.bottom <= s.bottom + 1; })()";
  EXPECT_TRUE(driver_->shows(last_in_view, 10s)) << driver_->read(below_fold);
  screenshot("main-window-after-unlock.png");

  // The next start opens locked; the history the agent sends meanwhile is shown from its newest message.
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(lock_screen + " !== null", 30s)) << driver_->read("document.body.innerText");
  std::this_thread::sleep_for(5s);
  ASSERT_NO_FATAL_FAILURE(unlock_with("2468"));
  ASSERT_TRUE(driver_->shows(lock_screen + " === null && document.querySelector('.zun-chat-stream') !== null"))
      << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(last_in_view, 10s)) << driver_->read(below_fold);
  screenshot("main-window-unlocked-at-start.png");
}

}  // namespace
}  // namespace zun::test
