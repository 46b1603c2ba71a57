// The real program after pairing, where a person would wait for nothing: a
// model list that never comes; and the palette and the find bar over a
// conversation, to look at. Keys and clicks go through xdotool; what the
// agent received is read from the double's frame log, what the window shows
// through the web engine's remote inspector that the test switches on for the
// program.
#include <gtest/gtest.h>

#include <string>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

const std::string kModelPicker = R"(document.querySelector('[aria-label="Выбор модели и уровня размышлений"]'))";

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
  ASSERT_TRUE(click_on("[...document.querySelectorAll('[data-model-list-area] button')].find((b) => b.textContent === 'Запросить снова')"));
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

}  // namespace
}  // namespace zun::test
