// The person's queue while the agent is away: a page whose storage is full
// still sends what it holds in memory when the agent returns and says which
// message a restart would lose, a message past the queue's size is refused at
// the composer, a message that waited a while says it waits for the agent, and a message the agent did get, sent again while it was
// away, is not sent twice. What the agent received is counted in the
// double's frame log, what the person sees read from the page.
#include <gtest/gtest.h>

#include <string>

#include "support/delivery_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kNotKept = "Не сохранено на этом компьютере";
const std::string kWaitsForAgent = "Ждёт подключения агента…";

class QueueAway : public DeliveryWindow {
 protected:
  // The agent hears nothing and the link drops: the window shows it away.
  void agent_goes_away() {
    ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}}).contains("error"));
    driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "away"}, {"conn", "all"}});
    ASSERT_TRUE(driver_->shows("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === true", 30s));
  }
  void agent_returns() {
    ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "stall"}, {"on", false}}).contains("error"));
  }
  // Fills the page's storage until not even one more character fits.
  void fill_storage() {
    const Json full = driver_->read(
        "(() => { let n = 0; for (let size = 1 << 20; size >= 1; size >>= 1) {"
        " for (;;) { try { localStorage.setItem('queue-test-filler-' + n, 'x'.repeat(size)); n++; } catch { break; } } }"
        " try { localStorage.setItem('queue-test-probe', 'x'); return false; } catch { return true; } })()");
    ASSERT_EQ(full, true) << "the page's storage did not fill up";
  }
};

TEST_F(QueueAway, AFullStorageStopsNoMessageAndAMessagePastTheQueuesSizeIsRefusedAtTheComposer) {
  start_paired();
  ASSERT_NO_FATAL_FAILURE(agent_goes_away());
  ASSERT_NO_FATAL_FAILURE(fill_storage());
  ASSERT_NO_FATAL_FAILURE(send_typed("held in memory only"));
  ASSERT_TRUE(driver_->shows("(" + sending("held in memory only") + " && " + row_with("held in memory only") +
                             ".innerText.includes(" + js_text(kNotKept) + "))"))
      << driver_->read(row_with("held in memory only") + "?.innerText");
  screenshots_at_widths("queue-not-kept");

  // A person pastes a text longer than the queue holds; no clipboard tool here, so it arrives as a paste's input does.
  ASSERT_TRUE(click(".zun-composer-textarea"));
  ASSERT_EQ(driver_->read("(() => { const field = document.querySelector('.zun-composer-textarea');"
                          " const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;"
                          " set.call(field, 'слишком длинное '.repeat(70000));"
                          " field.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertFromPaste'})); return true; })()"),
            true);
  // The words pass after a while: each picture is of a press of its own.
  for (const int width : {640, 1280}) {
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
    keys({"Return"});
    ASSERT_TRUE(driver_->shows("document.body.innerText.includes('очередь неотправленных сообщений этому агенту заполнена')"))
        << driver_->read("document.body.innerText.slice(0, 2000)");
    screenshot("queue-composer-refusal-" + std::to_string(width) + ".png");
  }
  // Not taken: the text stays in the composer, and no bubble was made for it.
  EXPECT_EQ(driver_->read("document.querySelector('.zun-composer-textarea')?.value.length"), 16 * 70000);
  EXPECT_EQ(driver_->read("document.querySelectorAll('.zun-msg-row.is-user').length"), 1);
  ASSERT_TRUE(driver_->read("(() => { const field = document.querySelector('.zun-composer-textarea');"
                            " Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, '');"
                            " field.dispatchEvent(new InputEvent('input', {bubbles: true})); return true; })()") == true);

  // Still away after a while: the bubble says what it waits for.
  const std::string status = row_with("held in memory only") + "?.querySelector('.zun-msg-sending[role=status]')?.textContent";
  ASSERT_TRUE(driver_->shows(status + " === " + js_text(kWaitsForAgent), 30s)) << driver_->read(row_with("held in memory only") + "?.innerText");
  screenshots_at_widths("queue-waits-for-agent");

  const int back = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(agent_returns());
  ASSERT_TRUE(next_message("held in memory only", back, 60s)) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(sent("held in memory only") + " && !" + row_with("held in memory only") + ".innerText.includes(" +
                             js_text(kNotKept) + ")"))
      << driver_->read(row_with("held in memory only") + "?.innerText");
  EXPECT_EQ(received("held in memory only"), 1);
}


TEST_F(QueueAway, AMessageTheAgentGotSentAgainWhileItIsAwayIsNotSentTwice) {
  // An agent that cannot say which messages it has: only its history can.
  const Json features = {"e2e", "history", "live_v1", "archive_get", "archive_list_v1", "background_media_v1", "background_capability_v1", "picker_result_v1"};
  ASSERT_NO_FATAL_FAILURE(start_paired_on_relay(features));
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "drop_acks"}, {"count", 1}}).contains("error"));
  ASSERT_NO_FATAL_FAILURE(send_typed("got it, no ack"));
  ASSERT_TRUE(driver_->shows(not_sent("got it, no ack"), 30s)) << driver_->read(row_with("got it, no ack") + "?.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_goes_away());

  const std::string resend = "[...(" + row_with("got it, no ack") + "?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === 'Отправить снова')";
  ASSERT_TRUE(click_on(resend));
  ASSERT_TRUE(driver_->shows(sending("got it, no ack"))) << driver_->read(row_with("got it, no ack") + "?.innerText");
  const int back = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(agent_returns());
  // The agent's history shows it has the message: the bubble is settled by it.
  ASSERT_TRUE(driver_->wait_for("history", back, 60000)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(sent("got it, no ack"), 30s)) << driver_->read(row_with("got it, no ack") + "?.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("после"));
  EXPECT_EQ(received("got it, no ack"), 1);
}

}  // namespace
}  // namespace zun::test
