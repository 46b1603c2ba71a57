// What the person was doing survives the lock and a page whose web process
// died: the unsent text in the composer, the keyboard in the composer, and a
// pairing dialog with the link it held. Keys go through xdotool; what the
// window shows is read through the web engine's remote inspector.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kComposerValue = "document.querySelector('.zun-composer-textarea')?.value";
const std::string kComposerHasKeys = "document.activeElement?.classList.contains('zun-composer-textarea') === true";
const std::string kPairingDialog = R"(document.querySelector('[aria-label="Подключение агента Zun Desktop"]'))";
const std::string kRestarted =
    "document.querySelector('.zun-window-banner')?.textContent.startsWith('Интерфейс перезапущен после сбоя') === true"
    " && document.querySelectorAll('.zun-rail-item').length === 1"
    " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')";

class DraftsInWindow : public PairedWindow {
 protected:
  // Types a message and Enter with no click first: it must reach the agent.
  void type_and_send(const std::string& text) {
    const int since = driver_->last_seq();
    type_text(text);
    keys({"Return"});
    const auto sent = driver_->wait_for("msg", since);
    ASSERT_TRUE(sent) << "typed keys went nowhere; the keyboard is on "
                      << driver_->read("document.activeElement?.outerHTML.slice(0, 160) ?? null");
    EXPECT_EQ((*sent)["frame"]["text"], text);
  }
};

// The tab stops of the open drawer, as the page counts them.
const std::string kDrawerStops =
    "[...document.querySelector('.zun-ps-drawer').querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]"
    ".filter((e) => e.tabIndex >= 0 && !e.disabled && !e.closest('[hidden], [inert]'))";

TEST_F(DraftsInWindow, TheKeyboardComesBackAfterTheLockTheFileDialogFindAndTheSettings) {
  start_paired();
  ASSERT_TRUE(driver_->shows(kComposerHasKeys));

  // The lock: saving the first PIN locks at once; unlocked, the person types on.
  ASSERT_NO_FATAL_FAILURE(save_first_pin("2468"));
  const std::string lock_screen = R"(document.querySelector('[aria-label="Экран блокировки Zun Desktop"]'))";
  ASSERT_TRUE(driver_->shows(lock_screen + " !== null")) << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(unlock_with("2468"));
  ASSERT_TRUE(driver_->shows(lock_screen + " === null")) << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(type_and_send("after the lock"));

  // The desktop's open dialog: the file waits under the message field, and the
  // next letters go into the message, not into the button that opened the dialog.
  const TempFolder folder;
  const auto file = folder / "note.txt";
  std::ofstream(file) << "заметка";
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  ASSERT_NO_FATAL_FAILURE(type_and_send("with a file"));

  // Find, closed with Escape.
  keys({"ctrl+f"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.placeholder === 'Найти в диалоге...'"));
  type_text("file");
  keys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(type_and_send("after find"));

  // The settings, opened from the palette: Tab goes round inside, Escape gives the keyboard back.
  keys({"ctrl+k"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.getAttribute('aria-label') === 'Поиск в палитре команд'"));
  // Down to the settings row and Enter (letters outside the keyboard map are typed unreliably).
  const int row = driver_->read("[...document.querySelectorAll('[role=option]')].findIndex((o) => o.textContent.includes('Настройки Zun Desktop'))");
  ASSERT_GE(row, 0) << driver_->read("document.querySelector('[role=listbox]')?.innerText");
  for (int i = 0; i < row; ++i) keys({"Down"});
  keys({"Return"});
  const std::string drawer = R"(document.querySelector('[aria-label="Настройки Zun Desktop"]'))";
  ASSERT_TRUE(driver_->shows(drawer + "?.contains(document.activeElement) === true"))
      << driver_->read("document.activeElement?.outerHTML.slice(0, 160) ?? null");
  ASSERT_EQ(driver_->read(kDrawerStops + ".at(-1).focus(), " + kDrawerStops + ".at(-1) === document.activeElement"), true);
  keys({"Tab"});
  EXPECT_TRUE(driver_->shows(kDrawerStops + "[0] === document.activeElement"))
      << driver_->read("document.activeElement?.outerHTML.slice(0, 160) ?? null");
  keys({"Escape"});
  ASSERT_TRUE(driver_->shows(drawer + " === null"));
  ASSERT_NO_FATAL_FAILURE(type_and_send("after the settings"));
}

TEST_F(DraftsInWindow, ADraftComesBackAfterTheLock) {
  start_paired();
  ASSERT_TRUE(driver_->shows(kComposerHasKeys));
  type_text("half a thought");
  ASSERT_TRUE(driver_->shows(kComposerValue + " === 'half a thought'"));

  ASSERT_NO_FATAL_FAILURE(save_first_pin("2468"));
  const std::string lock_screen = R"(document.querySelector('[aria-label="Экран блокировки Zun Desktop"]'))";
  ASSERT_TRUE(driver_->shows(lock_screen + " !== null")) << driver_->read("document.body.innerText");
  ASSERT_NO_FATAL_FAILURE(unlock_with("2468"));
  ASSERT_TRUE(driver_->shows(lock_screen + " === null")) << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(kComposerValue + " === 'half a thought'")) << driver_->read(kComposerValue);
}

TEST_F(DraftsInWindow, APageThatRestartsGivesBackTheDraftTheKeyboardAndThePairingLink) {
  start_paired();
  ASSERT_TRUE(driver_->shows(kComposerHasKeys));
  type_text("typed before the crash");
  ASSERT_TRUE(driver_->shows(kComposerValue + " === 'typed before the crash'"));
  // The page hands what it keeps to the engine as it goes; a crash in the
  // same instant as a key press may lose that key.
  std::this_thread::sleep_for(1s);

  ASSERT_TRUE(kill_web_process(app_->pid(), *driver_));
  ASSERT_TRUE(driver_->shows(kRestarted, 40s)) << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(kComposerValue + " === 'typed before the crash'")) << driver_->read(kComposerValue);
  EXPECT_TRUE(driver_->shows(kComposerHasKeys)) << driver_->read("document.activeElement?.outerHTML.slice(0, 120) ?? null");
  // The person goes on typing where they were.
  keys({"End"});
  type_text(", and after");
  EXPECT_TRUE(driver_->shows(kComposerValue + " === 'typed before the crash, and after'")) << driver_->read(kComposerValue);

  // A pairing dialog holding a link is offered again with it, once.
  const auto pairing = driver_->ask({{"op", "pairing"}});
  ASSERT_TRUE(pairing) << driver_->last_error();
  const std::string link = (*pairing)["link"];
  EXPECT_EQ(second_launch({link}).status, 0);
  const std::string dialog_link = kPairingDialog + "?.querySelector('textarea')?.value";
  ASSERT_TRUE(driver_->shows(dialog_link + " === " + js_text(link))) << driver_->read("document.body.innerText");
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(kill_web_process(app_->pid(), *driver_));
  ASSERT_TRUE(driver_->shows(kRestarted, 40s)) << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(dialog_link + " === " + js_text(link))) << driver_->read("document.body.innerText");
  screenshot("main-window-pairing-link-after-restart.png");

  // Closed, the dialog takes its link with it: nothing of it stays in the page's storage.
  keys({"Escape"});
  ASSERT_TRUE(driver_->shows(kPairingDialog + " === null"));
  const std::string ticket = link.substr(link.find("ticket=") + 7, 8);
  EXPECT_EQ(driver_->read("Object.keys(sessionStorage).some((k) => sessionStorage.getItem(k).includes(" + js_text(ticket) + "))"),
            false);
}

}  // namespace
}  // namespace zun::test
