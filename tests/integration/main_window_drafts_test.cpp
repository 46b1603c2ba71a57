// What the person was doing survives the lock and a page whose web process
// died: the unsent text in the composer, the keyboard in the composer, and a
// pairing dialog with the link it held. Keys go through xdotool; what the
// window shows is read through the web engine's remote inspector.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "support/paired_window.hpp"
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

class DraftsInWindow : public PairedWindow {};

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
