// A page that stops answering, as a person meets it: they type into a window
// whose page is stuck (its web process paused, or in a busy loop), the
// program asks whether to wait or to restart, and they choose with the
// keyboard. The notice is looked up among
// the X windows by its title; the page is read through the web engine's
// remote inspector once it answers again, and its connection on the double's
// frame log.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/paired_window.hpp"
#include "support/screen.hpp"
#include "support/web_process.hpp"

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

// The page's web process stopped as a stuck page would be, for as long as
// the test wants rather than for a loop's fixed time; it goes on when this
// ends, whatever the test's outcome.
class PausedWebProcess {
 public:
  explicit PausedWebProcess(pid_t program) : paused_(web_processes(program)) {
    for (const pid_t pid : paused_) ::kill(pid, SIGSTOP);
  }
  ~PausedWebProcess() { resume(); }
  PausedWebProcess(const PausedWebProcess&) = delete;
  PausedWebProcess& operator=(const PausedWebProcess&) = delete;

  [[nodiscard]] bool any() const { return !paused_.empty(); }
  void resume() {
    for (const pid_t pid : paused_) ::kill(pid, SIGCONT);
    paused_.clear();
  }

 private:
  std::vector<pid_t> paused_;
};

TEST_F(PageHang, WaitingKeepsThePageAndTheNoticeGoesOnceItAnswers) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  PausedWebProcess stuck(app_->pid());
  ASSERT_TRUE(stuck.any()) << "no web process under the program";
  keys({"a"});
  ASSERT_TRUE(eventually(notice_shown, 60s)) << app_->stderr_text();
  save_screen_picture(build_path("page-hang-notice.png"));

  keys({"Return"}, kNotice);  // "Подождать" has the focus
  ASSERT_TRUE(eventually([] { return !notice_shown(); }));
  // Still stuck: the question comes again after a while.
  ASSERT_TRUE(eventually(notice_shown, 60s));

  // Nobody answers it; once the page answers again the notice goes by itself.
  stuck.resume();
  ASSERT_TRUE(eventually([] { return !notice_shown(); }, 60s));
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
  // The notice passes after a few seconds, which on a busy machine can be
  // before the agent is back: it is read as soon as the new page listens.
  EXPECT_TRUE(driver_->shows(kRestartBanner, 30s)) << driver_->read("document.body.innerText");
  // The new page reads its agent from storage and says hello again.
  ASSERT_TRUE(driver_->wait_for("hello", since, 40000)) << driver_->last_error() << app_->stderr_text();
  EXPECT_TRUE(driver_->shows(kOnlineAgent, 30s)) << driver_->read("document.body.innerText");
  screenshot("page-hang-restarted.png");
  // The launcher shares the ended web process and came back with it.
  ASSERT_NO_FATAL_FAILURE(open_launcher());
}

}  // namespace
}  // namespace zun::test
