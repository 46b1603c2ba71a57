// Where the keyboard is in the real program, told by the accessibility bus as
// a screen reader hears it: after a start, a session file saved through its
// dialog, a call hung up, and a failed message sent again or taken back, it
// is in the message field, so what the person types next reaches the agent
// with no click. A call on screen holds the keyboard and keeps Tab inside.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/accessibility_tree.hpp"
#include "support/alsa_test_config.hpp"
#include "support/delivery_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

namespace fs = std::filesystem;

const std::string kMessageField = "Сообщение агенту";
const std::string kCallOverlay = R"(document.querySelector('[aria-label="Живой разговор Zun Live Voice"]'))";

std::string by_text(const std::string& selector, const std::string& text) {
  return "[...document.querySelectorAll(" + js_text(selector) + ")].find((e) => e.textContent.trim() === " + js_text(text) + ")";
}

class KeyboardInWindow : public DeliveryWindow {
 protected:
  // The harness turns the accessibility bridge off for every other test.
  void start_paired_here() { ASSERT_NO_FATAL_FAILURE(start_paired({"NO_AT_BRIDGE=0", alsa_.env()})); }

  // What has the keyboard, as the accessibility bus tells it: "role 'name'".
  std::string keyboard_place() {
    std::string place = "nothing";
    eventually(
        [&] {
          const auto tree = read_accessibility_tree("zun-desktop");
          if (!tree) return false;
          const AccessibleNode* focused = tree->keyboard();
          place = focused ? focused->role + " '" + focused->name + "'" : "nothing";
          return focused && focused->role == "entry" && focused->name == kMessageField;
        },
        20s);
    return place;
  }

  // Focuses the control as Tab would bring a person there and presses Return
  // on it. Right after pairing, the window hands the keyboard to the new
  // agent's message field once it shows that agent: the control is focused
  // again until it keeps the keyboard with the window active.
  void press_on(const std::string& element) {
    const std::string focused = "(() => { const e = " + element + "; return e !== null && e !== undefined && document.activeElement === e; })()";
    ASSERT_TRUE(eventually([&] {
      driver_->read("(() => { const e = " + element + "; e?.focus(); return true; })()");
      tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(kMainTitle)});
      return driver_->read(focused) == true;
    })) << element;
    keys({"Return"});
  }

  // The person types a message and sends it with Enter, having clicked nothing: the agent gets it.
  void typed_message_reaches_the_agent(const std::string& text, const std::string& before = "") {
    EXPECT_EQ(keyboard_place(), "entry '" + kMessageField + "'");
    const int since = driver_->last_seq();
    type_text(text);
    keys({"Return"});
    const auto sent = driver_->wait_for("msg", since);
    ASSERT_TRUE(sent) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
    EXPECT_EQ((*sent)["frame"]["text"], before + text);
  }

  AlsaTestConfig alsa_{AlsaDefault::kToneAndRecorder};
};

TEST_F(KeyboardInWindow, AStartedWindowHasTheKeyboardInTheMessageField) {
  ASSERT_NO_FATAL_FAILURE(start_paired_here());
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}, {"NO_AT_BRIDGE=0", alsa_.env()}));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === false", 30s))
      << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(typed_message_reaches_the_agent("first words"));
  screenshots_at_widths("main-window-keyboard-at-start");
}

TEST_F(KeyboardInWindow, ASessionFileSavedThroughItsDialogLeavesTheKeyboardInTheMessageField) {
  ASSERT_NO_FATAL_FAILURE(start_paired_here());
  const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(welcome && !welcome->empty()) << driver_->last_error();
  const std::string bytes = "the agent's notes";
  driver_->control_call("POST", "/archive",
                        {{"id", "file-1"},
                         {"name", "notes.txt"},
                         {"mime", "text/plain"},
                         {"sessionKey", (*welcome).back()["frame"]["session_key"]},
                         {"dataBase64", base64_encode(as_bytes(bytes))}});
  keys({"ctrl+i"});
  const std::string files_tab = "[...document.querySelectorAll('.zun-ins-tab')].find((t) => t.textContent.startsWith('Файлы сессии'))";
  ASSERT_TRUE(driver_->shows(files_tab + " !== undefined")) << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(press_on(files_tab));
  const std::string save = by_text(".zun-ins-action-btn", "Сохранить на диск");
  ASSERT_TRUE(driver_->shows(save + " !== undefined")) << driver_->read("document.querySelector('.zun-ins-root')?.innerText");

  ASSERT_NO_FATAL_FAILURE(press_on(save));
  const TempFolder folder;
  const fs::path target = folder / "saved.txt";
  ASSERT_NO_FATAL_FAILURE(save_in_dialog_as(target));
  ASSERT_TRUE(eventually([&] { return fs::exists(target) && fs::file_size(target) == bytes.size(); }, 20s));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-root')?.innerText.includes('Сохранено: notes.txt')"))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");
  ASSERT_NO_FATAL_FAILURE(typed_message_reaches_the_agent("after saving"));
}

TEST_F(KeyboardInWindow, ACallHoldsTheKeyboardUntilItIsHungUpThenTheMessageFieldHasIt) {
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"live", {{"autoReady", true}}}})) << driver_->last_error();
  ASSERT_NO_FATAL_FAILURE(start_paired_here());
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(press_on(R"(document.querySelector('.zun-chat-header button[aria-label="Живой голос"]'))"));
  ASSERT_TRUE(driver_->wait_for("live.start", since))
      << driver_->last_error() << "; the keyboard on " << driver_->read("document.activeElement?.outerHTML.slice(0, 200) ?? null")
      << "; the window shows " << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(kCallOverlay + "?.contains(document.activeElement) === true"))
      << driver_->read("document.activeElement?.outerHTML.slice(0, 200) ?? null");
  screenshots_at_widths("main-window-call-keyboard");

  // Tab walks the call's controls only, round and round, and reaches "Завершить".
  const std::string on_hang_up = "document.activeElement?.textContent.trim() === 'Завершить'";
  bool reached = false;
  for (int tab = 0; tab < 12 && !reached; ++tab) {
    keys({"Tab"});
    ASSERT_EQ(driver_->read(kCallOverlay + "?.contains(document.activeElement) === true"), true)
        << "Tab " << tab + 1 << " left the call for " << driver_->read("document.activeElement?.outerHTML.slice(0, 200) ?? null");
    reached = driver_->read(on_hang_up) == true;
  }
  ASSERT_TRUE(reached) << "no Tab reached Завершить";
  const int hang_up = driver_->last_seq();
  keys({"Return"});
  ASSERT_TRUE(driver_->wait_for("live.stop", hang_up)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kCallOverlay + " === null"));
  ASSERT_NO_FATAL_FAILURE(typed_message_reaches_the_agent("after the call"));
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
