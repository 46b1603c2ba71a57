// The real program after pairing, where a person would wait for nothing or
// read a wrong word: a model list that never comes, the session list of an
// agent that is away at start, and the lock after the first PIN; and the
// palette and the find bar over a conversation, to look at. Keys and clicks go
// through xdotool; what the agent received is read from the double's frame
// log, what the window shows through the web engine's remote inspector that
// the test switches on for the program.
#include <gtest/gtest.h>

#include <string>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

const std::string kLockScreen = R"(document.querySelector('[aria-label="Экран блокировки Zun Desktop"]'))";
const std::string kModelPicker = R"(document.querySelector('[aria-label="Выбор модели и уровня размышлений"]'))";
const std::string kSessionList = "document.querySelector('.zun-sidebar-list')";

class WaitingForTheAgent : public PairedWindow {};

TEST_F(WaitingForTheAgent, AModelListThatDoesNotComeIsSaidAndAskedForAgain) {
  start_paired();
  // The double answers "/model" with its echo and no list.
  int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-model-pill"));
  ASSERT_TRUE(driver_->wait_for("msg", since)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kModelPicker + "?.innerText.includes('Загрузка списка моделей') === true"));
  ASSERT_TRUE(driver_->shows(kModelPicker + "?.innerText.includes('Агент не прислал список моделей.') === true", 30s))
      << driver_->read(kModelPicker + "?.innerText");
  screenshots_at_widths("typing-model-list-missing");
  since = driver_->last_seq();
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-model-list button')].find((b) => b.textContent === 'Запросить снова')"));
  const auto asked = driver_->wait_for("msg", since);
  ASSERT_TRUE(asked) << driver_->last_error();
  EXPECT_EQ((*asked)["frame"]["text"], "/model");
  keys({"Escape"});
  ASSERT_TRUE(driver_->shows(kModelPicker + " === null"));

  // The palette and the find bar over a conversation, for a person to look at.
  type_text("hello");
  keys({"Return"});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-chat-stream')?.innerText.includes('echo: hello') === true"));
  keys({"ctrl+f"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.placeholder === 'Найти в диалоге...'"));
  type_text("hello");
  screenshots_at_widths("typing-find-bar");
  keys({"Escape"});
  keys({"ctrl+k"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.getAttribute('aria-label') === 'Поиск в палитре команд'"));
  screenshots_at_widths("typing-palette");
  keys({"Escape"});
}

TEST_F(WaitingForTheAgent, AnAwayAgentsListIsToComeAndTheLockShowsOnlyWhatIsWrong) {
  start_paired();
  // Started again while the agent is away: its sessions are not known yet.
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}}).contains("error"));
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kSessionList + "?.innerText.trim() === 'Агент не в сети. История диалогов появится, когда он подключится.'", 30s))
      << driver_->read(kSessionList + "?.innerText");
  screenshots_at_widths("typing-away-agent-list");
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", false}}).contains("error"));
  ASSERT_TRUE(driver_->shows(kSessionList + "?.querySelector('.zun-session-item') !== null", 60s))
      << driver_->read(kSessionList + "?.innerText");

  // The first PIN locks the window with nothing beside the field; a wrong PIN is the one alert.
  ASSERT_NO_FATAL_FAILURE(save_first_pin("2468"));
  ASSERT_TRUE(driver_->shows(kLockScreen + " !== null")) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(kLockScreen + ".innerText.includes('PIN-код установлен')"), false);
  EXPECT_EQ(driver_->read(kLockScreen + ".querySelectorAll('.is-error, [role=alert]').length"), 0);
  ASSERT_NO_FATAL_FAILURE(unlock_with("1357"));
  ASSERT_TRUE(driver_->shows(kLockScreen + "?.querySelector('[role=alert]')?.textContent === 'Неверный PIN-код. Попробуйте ещё раз.'"))
      << driver_->read(kLockScreen + "?.innerText");
  EXPECT_EQ(driver_->read(kLockScreen + ".querySelectorAll('.is-error, [role=alert]').length"), 1);
  screenshots_at_widths("typing-lock-wrong-pin");
}

}  // namespace
}  // namespace zun::test
