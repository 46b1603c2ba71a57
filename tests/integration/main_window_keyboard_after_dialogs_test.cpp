// Where the keyboard is in the real program after a session file saved
// through its dialog and after a call, told by the accessibility bus as a
// screen reader hears it: it is in the message field, so what the person
// types next reaches the agent with no click. A call on screen holds the
// keyboard and keeps Tab inside.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/keyboard_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

namespace fs = std::filesystem;

const std::string kCallOverlay = R"(document.querySelector('[aria-label="Живой разговор Zun Live Voice"]'))";

std::string by_text(const std::string& selector, const std::string& text) {
  return "[...document.querySelectorAll(" + js_text(selector) + ")].find((e) => e.textContent.trim() === " + js_text(text) + ")";
}

TEST_F(KeyboardInWindow, ASessionFileSavedThroughItsDialogGivesTheKeyboardBackToItsSaveButton) {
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
  // Back where it was before the dialog took it.
  EXPECT_EQ(keyboard_place(), "push button 'Сохранить на диск'");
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

}  // namespace
}  // namespace zun::test
