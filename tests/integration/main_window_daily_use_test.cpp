// The real program after pairing, in the small moments of daily use: a call
// asked for while the agent is away, the inspector's session files while it
// stays open, and the window at its narrowest. Keys and clicks go through
// xdotool; the page is read through the web engine's remote inspector.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/alsa_test_config.hpp"
#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
using DailyUse = PairedWindow;

constexpr const char* kBanner = "document.querySelector('.zun-window-banner')?.textContent ?? ''";
// The comparison with true turns the undefined of a missing rail item into a plain false.
constexpr const char* kOffline = "document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true";

TEST_F(DailyUse, TheAskToConnectTheAgentForACallGoesOnceTheAgentIsBack) {
  start_paired();
  // The link is closed last: with the relay already down and the stall on, the program cannot
  // simply reconnect, and the agent stays offline while the call is asked for.
  driver_->control_call("POST", "/relay", {{"index", 0}, {"down", true}});
  driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}});
  driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "away"}});
  ASSERT_TRUE(driver_->shows(kOffline, 30s)) << driver_->read("document.body.innerText");

  ASSERT_TRUE(click(R"(button[title="Живой голос"])"));
  ASSERT_TRUE(driver_->shows("(" + std::string(kBanner) + ").startsWith('Для звонка подключите агента')"))
      << driver_->read(kBanner);
  screenshot("main-window-call-needs-agent.png");

  // Both lasting faults are lifted, so the program can reach the agent again by itself.
  driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", false}});
  driver_->control_call("POST", "/relay", {{"index", 0}, {"down", false}});
  // Compared with false instead of negated, because a rail item missing from the page gives
  // undefined and must not pass for an agent that is back.
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === false", 60s))
      << driver_->read("document.body.innerText");
  // Nothing is clicked after the agent's return, so the banner has to leave on its own.
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-window-banner') === null", 20s)) << driver_->read(kBanner);
}

// Builds a page expression, not a result. The tab is matched by the start of its text, so anything
// after the name does not matter; with no match the expression is undefined, not null.
std::string tab_named(const std::string& name) {
  return "[...document.querySelectorAll('.zun-ins-tab')].find((t) => t.textContent.startsWith(" + js_text(name) + "))";
}

// The titles are joined into one JSON string because two arrays in the page are never === to each
// other. On that string, includes() is a substring search.
std::string files_listed() {
  return "JSON.stringify([...document.querySelectorAll('.zun-ins-card-title')].map((e) => e.textContent))";
}

TEST_F(DailyUse, TheOpenInspectorListsAFileTheAgentMadeAndComesBackOnItsTab) {
  start_paired();
  // The session key comes from the newest welcome the double sent, so the files are archived under
  // the session this window was given.
  const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(welcome && !welcome->empty()) << driver_->last_error();
  const std::string session = (*welcome).back()["frame"]["session_key"];
  const auto archive = [&](const std::string& id, const std::string& name) {
    driver_->control_call("POST", "/archive",
                          {{"id", id}, {"name", name}, {"mime", "text/plain"}, {"sessionKey", session}, {"dataBase64", "YWJj"}});
  };
  archive("file-1", "first.txt");

  keys({"ctrl+i"});
  ASSERT_TRUE(driver_->shows(tab_named("Файлы сессии") + " !== undefined")) << driver_->read("document.body.innerText");
  ASSERT_TRUE(click_on(tab_named("Файлы сессии")));
  ASSERT_TRUE(driver_->shows(files_listed() + " === '[\"first.txt\"]'")) << driver_->read(files_listed());

  // The agent makes a file and says so while the inspector stays open.
  archive("file-2", "second.txt");
  // Sent only after the file is archived: a list refreshed on this message can then already find
  // it.
  const Json said{{"t", "msg"}, {"id", "made-1"}, {"role", "assistant"}, {"text", "Готово: second.txt"}, {"ts", 1'800'000'000}};
  ASSERT_TRUE(driver_->ask({{"op", "send"}, {"frame", said}})) << driver_->last_error();
  EXPECT_TRUE(driver_->shows(files_listed() + ".includes('second.txt')", 20s)) << driver_->read(files_listed());
  screenshot("main-window-inspector-files-refreshed.png");

  // Saving says so, also to a screen reader: the saved line is put into a
  // live region that was there before, which is what a reader announces.
  ASSERT_TRUE(driver_->shows("(window.__region = document.querySelector('.zun-ins-root [role=status]')) !== null"));
  // The search starts from the card of second.txt, since another card may carry the same button. A
  // missing card gives an empty list, so the expression ends as undefined instead of throwing.
  ASSERT_TRUE(click_on("[...([...document.querySelectorAll('.zun-ins-card')].find((c) => c.textContent.includes('second.txt'))"
                       "?.querySelectorAll('.zun-ins-action-btn') ?? [])].find((b) => b.textContent.trim() === 'Сохранить на диск')"));
  const TempFolder folder;
  ASSERT_NO_FATAL_FAILURE(save_in_dialog_as(folder / "second.txt"));
  // The element remembered before the save must still be in the document and hold the text; a
  // region created anew with the same words would fail here.
  EXPECT_TRUE(driver_->shows("window.__region.isConnected && window.__region.textContent === 'Сохранено: second.txt'"))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");
  screenshot("main-window-inspector-saved.png");

  keys({"ctrl+i"});
  // Waiting for the inspector to be gone matters: otherwise the check after the next key press
  // could be met by the one still open.
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-root') === null"));
  keys({"ctrl+i"});
  EXPECT_TRUE(driver_->shows(tab_named("Файлы сессии") + "?.getAttribute('aria-selected') === 'true'"))
      << driver_->read("[...document.querySelectorAll('.zun-ins-tab')].map((t) => t.textContent + ':' + t.getAttribute('aria-selected')).join()");
}

TEST_F(DailyUse, AtItsNarrowestTheWindowGivesTheChatItsWidthAndLaysTheSessionsOverIt) {
  start_paired();
  const std::string id = find_window_id(kMainTitle);
  // Asks for less than the window allows; the page then measuring 640 shows where the shrinking
  // stops.
  tool_output({"/usr/bin/xdotool", "windowsize", "--sync", id, "400", "300"});
  ASSERT_TRUE(driver_->shows("innerWidth === 640")) << driver_->read("innerWidth + 'x' + innerHeight");
  const std::string chat_width = "document.querySelector('.zun-main').getBoundingClientRect().width";
  // The chat takes all but 68 px, so 640 - 68 = 572, and the sidebar is out of the page
  // altogether.
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-sidebar') === null && " + chat_width + " === 640 - 68"))
      << driver_->read(chat_width);
  // The header still says whether the agent is online.
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-chat-header .zun-transport-pill')?.getBoundingClientRect().width > 0"));
  screenshot("main-window-640.png");

  ASSERT_TRUE(click(R"(button[aria-label="Переключить панель сессий"])"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-sidebar') !== null"));
  // Still 572 with the sidebar open: it lies over the chat and takes no width from it.
  EXPECT_EQ(driver_->read(chat_width), 640 - 68);
  screenshot("main-window-640-sessions.png");
  // Picking a session must also put the sidebar away.
  ASSERT_TRUE(click(".zun-sidebar .zun-session-item .zun-session-preview"));
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-sidebar') === null")) << driver_->read("document.body.innerText");
}

TEST_F(DailyUse, TheSoundCheckNamesTheSystemDeviceAndSaysItsEchoTestIsSimulated) {
  // Made before the start, because the program receives this sound setup through its environment.
  const AlsaTestConfig alsa;
  start_paired({alsa.env()});
  ASSERT_TRUE(click(R"(button.zun-rail-action[title="Настройки"])"));
  const std::string input_tab = "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'Клавиатура и ввод')";
  ASSERT_TRUE(driver_->shows(input_tab + " !== undefined")) << driver_->read("document.body.innerText");
  ASSERT_TRUE(click_on(input_tab));
  // Index 0 is the microphone list and 1 the output list. A list not yet on the page reads as
  // empty, so a waiting check keeps trying.
  const auto options = [](int select) {
    return "[...(document.querySelectorAll('.zun-ac-panel select')[" + std::to_string(select) +
           "]?.options ?? [])].map((o) => o.textContent)";
  };
  // Each device by a person's name; as a microphone only the one that hears
  // something: not the null default, nor the recorder of what is played.
  ASSERT_TRUE(driver_->shows("JSON.stringify(" + options(0) + ") === '[\"Tone\"]'")) << driver_->read(options(0));
  EXPECT_EQ(driver_->read(options(1)), Json::array({"По умолчанию (система)", "Discard", "Tone", "Recorder"}));

  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-ac-test-btn')].find((b) => b.textContent.includes('Тест петли'))"));
  const std::string head = "document.querySelector('.zun-ac-result-head')?.textContent ?? ''";
  // Only the opening words are checked, not the outcome after the colon. Until a result appears
  // the text is empty and the wait goes on.
  EXPECT_TRUE(driver_->shows("(" + head + ").startsWith('Синтетический тест: ')", 20s)) << driver_->read(head);
  screenshot("main-window-sound-check.png");
}

}  // namespace
}  // namespace zun::test
