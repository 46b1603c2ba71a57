// Where the keyboard is in the real program, told by the accessibility bus as
// a screen reader hears it: after a start and after a failed message sent
// again or taken back, it is in the message field, so what the person types
// next reaches the agent with no click. After a dialog and a call:
// main_window_keyboard_after_dialogs_test.
#include <gtest/gtest.h>

#include "support/keyboard_window.hpp"

namespace zun::test {
namespace {

TEST_F(KeyboardInWindow, AStartedWindowHasTheKeyboardInTheMessageField) {
  ASSERT_NO_FATAL_FAILURE(start_paired_here());
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}, {"NO_AT_BRIDGE=0", alsa_.env()}));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === false", 30s))
      << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(typed_message_reaches_the_agent("first words"));
  screenshots_at_widths("main-window-keyboard-at-start");
}

TEST_F(KeyboardInWindow, AFailedMessageTakenBackOrSentAgainLeavesTheKeyboardInTheMessageField) {
  // An agent that keeps no outbox: a message the relay loses with the link is
  // marked not sent, and two messages fail that way.
  const Json features = {"e2e", "history", "live_v1", "archive_get", "archive_list_v1", "background_media_v1", "background_capability_v1", "picker_result_v1"};
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay(features, {"NO_AT_BRIDGE=0", alsa_.env()}));
  const std::string button = "[...(" + kLastUserRow + "?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === ";
  for (const std::string text : {"the minutes", "the agenda"}) {
    ASSERT_TRUE(driver_->shows(kOnline, 30s)) << driver_->read("document.querySelector('.zun-rail-item')?.title ?? null");
    ASSERT_NO_FATAL_FAILURE(drop_next_sealed_text());
    ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea') === true"));
    type_text(text);
    keys({"Return"});
    ASSERT_TRUE(driver_->shows(not_sent(text), 30s)) << driver_->read("document.body.innerText");
  }

  // The newest goes back to the message field to be changed.
  ASSERT_NO_FATAL_FAILURE(press_on(button + "'Изменить')"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-composer-textarea')?.value === 'the agenda'"))
      << driver_->read("document.querySelector('.zun-composer-textarea')?.value ?? null");
  EXPECT_EQ(keyboard_place(), "entry '" + kMessageField + "'");

  // The other is sent again once the link is back, and its bubble's buttons go.
  ASSERT_TRUE(driver_->shows(kOnline, 30s)) << driver_->read("document.querySelector('.zun-rail-item')?.title ?? null");
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(press_on(button + "'Отправить снова')"));
  const auto resent = driver_->wait_for("msg", since);
  ASSERT_TRUE(resent) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ((*resent)["frame"]["text"], "the minutes");
  ASSERT_TRUE(driver_->shows(button + "'Отправить снова') === undefined")) << driver_->read(kLastUserRow + "?.innerText");
  ASSERT_NO_FATAL_FAILURE(typed_message_reaches_the_agent(", corrected", "the agenda"));
}

}  // namespace
}  // namespace zun::test
