// What the real program shows, read from its windows as a person meets it:
// the sound check on a machine with no sound card, a page that came back
// while the window was locked, the files the person sent in the inspector,
// an attachment in the quick launcher, and the error line beside the header.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/alsa_test_config.hpp"
#include "support/paired_window.hpp"
#include "support/screen.hpp"
#include "support/temp_folder.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// This is a JavaScript expression kept as text. Tests splice it into larger expressions that run
// in the page, where it gives null while no lock screen is shown, hence the "=== null" and "?." at
// its uses.
const std::string kLockScreen = R"(document.querySelector('[aria-label="Экран блокировки Zun Desktop"]'))";

// Builds a JavaScript expression for the first match of the selector whose trimmed text equals the
// given text exactly. find() gives undefined, not null, when nothing matches, so a wait for such
// an element has to compare with undefined.
std::string by_text(const std::string& selector, const std::string& text) {
  return "[...document.querySelectorAll(" + js_text(selector) + ")].find((e) => e.textContent.trim() === " + js_text(text) + ")";
}

using WhatItShows = PairedWindow;

// Walks from the settings button to the keyboard tab and its echo test, waits for the result card
// and then compares all metric labels at once, so an extra, missing or reordered label fails too.
TEST_F(WhatItShows, TheSoundCheckLabelsTheFiguresOfItsSimulatedEcho) {
  // The test devices' microphone: with none the check has no figures to label.
  const AlsaTestConfig alsa;
  start_paired({alsa.env()});
  ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
  // The tab is waited for first because the settings are drawn some time after the click that
  // opens them.
  ASSERT_TRUE(driver_->shows(by_text("[role=tab]", "Клавиатура и ввод") + " !== undefined"));
  ASSERT_TRUE(click_on(by_text("[role=tab]", "Клавиатура и ввод")));
  ASSERT_TRUE(click_on(by_text(".zun-ac-test-btn", "Тест петли и эхоподавления")));
  const std::string labels = "[...document.querySelectorAll('.zun-ac-metric-label')].map((l) => l.textContent)";
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ac-result-card') !== null", 30s))
      << driver_->read("document.querySelector('.zun-ac-panel')?.innerText");
  // The engine measures its canceller on a simulated echo, whatever the devices.
  EXPECT_EQ(driver_->read(labels), Json::array({"Входной RMS · имитация", "Подавление эха (AEC) · имитация", "Найдено устройств"}))
      << driver_->read("document.querySelector('.zun-ac-result-card')?.innerText");
  // The comma operator makes the whole expression yield true instead of the undefined that
  // scrollIntoView returns.
  driver_->read("document.querySelector('.zun-ac-result-card').scrollIntoView({block: 'center'}), true");
  screenshots_at_widths("sound-check-without-sound-card");
}

TEST_F(WhatItShows, APageThatComesBackWhileLockedSaysSoOnTheLockScreen) {
  start_paired();
  // A fatal assertion inside a helper returns only from that helper. This wrapper ends the test as
  // well, so nothing below runs without a saved PIN.
  ASSERT_NO_FATAL_FAILURE(save_first_pin("2468"));
  ASSERT_TRUE(driver_->shows(kLockScreen + " !== null")) << driver_->read("document.body.innerText");
  // Taken before the process is killed, so the hello of the first page, already in the log, cannot
  // pass for that of the page that comes back.
  const int since = driver_->last_seq();
  ASSERT_TRUE(kill_web_process(app_->pid(), *driver_));
  ASSERT_TRUE(driver_->wait_for("hello", since, 40000)) << driver_->last_error();
  EXPECT_TRUE(driver_->shows(kLockScreen + "?.querySelector('[role=status]')?.textContent === 'Интерфейс перезапущен после сбоя'", 30s))
      << driver_->read("document.body.innerText");
  // A failure the window came back from, in the error tone: not the success green.
  const std::string notice = kLockScreen + ".querySelector('[role=status]')";
  // The computed style gives a colour in rgb() form whatever notation the style sheet uses, so the
  // comparison is with that form.
  EXPECT_EQ(driver_->read("getComputedStyle(" + notice + ").color"), "rgb(255, 98, 85)");
  screenshots_at_widths("locked-after-page-restart");
  ASSERT_NO_FATAL_FAILURE(unlock_with("2468"));
  ASSERT_TRUE(driver_->shows(kLockScreen + " === null && document.querySelector('.zun-shell') !== null"));
  // querySelector's null arrives as a JSON null, which is what a default Json() holds. Having been
  // told on the lock screen, the person must not get the same news again as a banner after
  // unlocking.
  EXPECT_EQ(driver_->read("document.querySelector('.zun-window-banner')"), Json());
}

// Follows one file from the open dialog through sending to its card in the inspector. The name and
// the direction badge are read from the first card found.
TEST_F(WhatItShows, AFileThePersonSentIsOutgoingInTheSessionFiles) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "отчёт.txt";
  write_text(file, "from the person\n");
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  // Read after the file is chosen and before the send button is pressed, so the message waited for
  // below is the one this click sends.
  const int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-send-btn"));
  ASSERT_TRUE(driver_->wait_for("msg", since)) << driver_->last_error();
  keys({"ctrl+i"});
  // Only the start of the tab's text is compared, so whatever follows the label does not matter.
  const std::string files_tab = "[...document.querySelectorAll('.zun-ins-tab')].find((t) => t.textContent.startsWith('Файлы сессии'))";
  ASSERT_TRUE(driver_->shows(files_tab + " !== undefined"));
  ASSERT_TRUE(click_on(files_tab));
  // Until a card exists the optional chaining gives undefined, which is simply unequal to the
  // name, so the wait goes on instead of raising an error in the page.
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-card-title')?.textContent === 'отчёт.txt'", 30s))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");
  EXPECT_EQ(driver_->read("document.querySelector('.zun-ins-dir-badge')?.textContent"), "Исходящий");
  screenshots_at_widths("session-files-sent-by-the-person");
}

TEST_F(WhatItShows, AnAttachmentInTheLauncherShowsWhole) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "квартальный-отчёт.pdf";
  // A header line is all the file holds; the test looks at how the chip is laid out, not at the
  // document.
  write_text(file, "%PDF-1.4\n");
  ASSERT_NO_FATAL_FAILURE(open_launcher());
  ASSERT_TRUE(click(R"(button[title="Прикрепить файл"])", kLauncherTitle));
  ASSERT_NO_FATAL_FAILURE(wait_for_a_dialog());
  // The dialog is given the folder and not the file, so the folder must hold this one file and
  // nothing else.
  choose_only_file_of(file.parent_path());
  const std::string chip = "document.querySelector('.zun-ql-att-chip')";
  ASSERT_TRUE(driver_->shows(chip + " !== null", 20s, "quick-launcher")) << driver_->read("document.body.innerText", "quick-launcher");
  // The chip's box holds its content, and the row shows the whole chip.
  const std::string whole =
      "(() => { const c = " + chip + ", row = c.parentElement.getBoundingClientRect(), box = c.getBoundingClientRect();"
      " return box.height >= c.scrollHeight && box.height >= 32 && box.top >= row.top && box.bottom <= row.bottom + 0.5"
      " && box.bottom <= document.querySelector('.zun-ql-capsule').getBoundingClientRect().bottom; })()";
  // The figures behind the check above, printed only if it fails: the chip's top, height and
  // content height, then the row's top and height.
  const std::string measured = "(() => { const c = " + chip + ", r = c.getBoundingClientRect(), p = c.parentElement.getBoundingClientRect();"
                               " return [r.top, r.height, c.scrollHeight, p.top, p.height]; })()";
  // Half a pixel of rounding is allowed at the row's lower edge. A chip from 100 to 132 in a row
  // that ends at 131 fails, since 132 is more than 131.5.
  EXPECT_TRUE(driver_->shows(whole, 10s, "quick-launcher")) << driver_->read(measured, "quick-launcher").dump();
  screenshot("launcher-attachment.png");
}

TEST_F(WhatItShows, TheErrorLineLeavesTheConnectionPillInSight) {
  start_paired();
  // True only when both elements exist, the topmost element at the pill's centre is the pill or
  // lies inside it, and the two boxes do not overlap. One separating side is enough: a pill ending
  // at 34 and a banner starting at 40 are apart because 40 >= 34.
  const std::string pill_clear =
      "(() => { const b = document.querySelector('.zun-window-banner'), p = document.querySelector('.zun-transport-pill');"
      " if (!b || !p) return false; const r = p.getBoundingClientRect(), s = b.getBoundingClientRect();"
      " const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
      " return (hit === p || p.contains(hit)) && (s.top >= r.bottom || s.bottom <= r.top || s.left >= r.right || s.right <= r.left); })()";
  for (const int width : {1280, 640}) {
    // With --sync xdotool returns once the size has changed, so the page is restarted in a window
    // that already has the width under test.
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
    // A page that came back says so on the error line for a few seconds.
    ASSERT_TRUE(kill_web_process(app_->pid(), *driver_));
    EXPECT_TRUE(driver_->shows(pill_clear, 40s)) << width << " "
                                                 << driver_->read("[document.querySelector('.zun-window-banner')?.getBoundingClientRect().toJSON(),"
                                                                  " document.querySelector('.zun-transport-pill')?.getBoundingClientRect().toJSON()]")
                                                        .dump();
    // The width in the name keeps the second picture from replacing the first.
    save_screen_picture(build_path("error-line-below-header-" + std::to_string(width) + ".png"));
  }
}

}  // namespace
}  // namespace zun::test
