// A page that stops answering, as a person meets it: they type into a window
// whose page is stuck in a busy loop, the program asks whether to wait or to
// restart, and they choose with the keyboard. The notice is looked up among
// the X windows by its title; the page is read through the web engine's
// remote inspector once it answers again, and its connection on the double's
// frame log.
#include <gtest/gtest.h>

#include <string>

#include "support/paired_window.hpp"
#include "support/screen.hpp"

namespace zun::test {
namespace {

const std::string kNotice = "Окно не отвечает";
const std::string kRestartBanner =
    "document.querySelector('.zun-window-banner')?.textContent.startsWith('Интерфейс перезапущен после сбоя') === true";
const std::string kOnlineAgent = "document.querySelectorAll('.zun-rail-item').length === 1"
                                 " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')";

class PageHang : public PairedWindow {
 protected:
  // Keeps the main window's page busy for `seconds`, from just after this
  // call answers; then a key the person presses goes unanswered.
  void hang_page_for(int seconds) {
    ASSERT_EQ(driver_->read("setTimeout(() => { const end = Date.now() + " + std::to_string(seconds * 1000) +
                            "; while (Date.now() < end) {} }, 300), true"),
              true)
        << driver_->last_error();
    std::this_thread::sleep_for(1s);
    keys({"a"});
  }
  static bool notice_shown() { return !find_window_id(kNotice, true).empty(); }
};

TEST_F(PageHang, WaitingKeepsThePageAndTheNoticeGoesOnceItAnswers) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  ASSERT_NO_FATAL_FAILURE(hang_page_for(90));
  ASSERT_TRUE(eventually(notice_shown, 60s)) << app_->stderr_text();
  save_screen_picture(build_path("page-hang-notice.png"));

  keys({"Return"}, kNotice);  // "Подождать" has the focus
  ASSERT_TRUE(eventually([] { return !notice_shown(); }));
  // Still busy: the question comes again after a while.
  ASSERT_TRUE(eventually(notice_shown, 60s));

  // Nobody answers it; once the loop ends the page answers and the notice goes by itself.
  ASSERT_TRUE(eventually([] { return !notice_shown(); }, 120s));
  ASSERT_TRUE(driver_->ask({{"op", "detach"}}));
  EXPECT_TRUE(driver_->shows(kOnlineAgent, 30s)) << driver_->read("document.body.innerText");
  EXPECT_FALSE(driver_->read(kRestartBanner) == true) << "the page was not restarted";
}

TEST_F(PageHang, RestartingBringsThePageBackConnected) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(hang_page_for(600));
  ASSERT_TRUE(eventually(notice_shown, 60s)) << app_->stderr_text();

  keys({"Tab", "Return"}, kNotice);  // from "Подождать" to "Перезапустить"
  ASSERT_TRUE(eventually([] { return !notice_shown(); }));
  ASSERT_TRUE(driver_->ask({{"op", "detach"}}));
  // The new page reads its agent from storage and says hello again.
  ASSERT_TRUE(driver_->wait_for("hello", since, 40000)) << driver_->last_error() << app_->stderr_text();
  EXPECT_TRUE(driver_->shows(kRestartBanner + " && " + kOnlineAgent, 30s)) << driver_->read("document.body.innerText");
  screenshot("page-hang-restarted.png");
  // The launcher shares the ended web process and came back with it.
  ASSERT_NO_FATAL_FAILURE(open_launcher());
}

}  // namespace
}  // namespace zun::test
