// The real program where a person could read a wrong word: the session list
// of an agent that is away at start, and the lock after the first PIN. Keys
// and clicks go through xdotool; what the window shows is read through the
// web engine's remote inspector that the test switches on for the program.
#include <gtest/gtest.h>

#include <string>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

const std::string kLockScreen = R"(document.querySelector('[aria-label="Экран блокировки Zun Desktop"]'))";
const std::string kSessionList = "document.querySelector('.zun-sidebar-list')";

class AwayAgent : public PairedWindow {};

TEST_F(AwayAgent, AnAwayAgentsListIsToComeAndTheLockShowsOnlyWhatIsWrong) {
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
