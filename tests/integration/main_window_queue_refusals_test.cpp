// The person's queue with an agent host that refuses in plain frames: a
// refused message or upload says so in its bubble at once, is not sent again
// by itself, and holds back nothing typed after it; one it neither takes nor
// refuses says, after a while, that it waits for the agent. What the agent received
// is counted in the double's frame log (refused messages are logged as
// received too), what the person sees read from the page.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/delivery_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class QueueRefusals : public DeliveryWindow {
 protected:
  // From now on every request of type `t` is answered with a plain error of `code`, until cleared.
  void refuse_plainly(const std::string& t, const std::string& code) {
    ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "plain_error"}, {"t", t}, {"code", code}, {"count", -1}})
                     .contains("error"));
  }
  void clear_faults() { ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "clear"}}).contains("error")); }
};

TEST_F(QueueRefusals, AMessageRefusedInAPlainErrorSaysSoAndTheNextOneArrivesOnceTheRefusalIsLifted) {
  start_paired();
  ASSERT_NO_FATAL_FAILURE(refuse_plainly("msg", "bad_message"));
  ASSERT_NO_FATAL_FAILURE(send_typed("refused plainly"));
  ASSERT_TRUE(driver_->shows(not_sent("refused plainly"), 30s)) << driver_->read(row_with("refused plainly") + "?.innerText");
  EXPECT_EQ(driver_->read(row_with("refused plainly") + "?.querySelector('[role=alert]')?.textContent"),
            "Сообщение не отправлено: агент его не принял");
  screenshots_at_widths("queue-refused-plainly");

  ASSERT_NO_FATAL_FAILURE(clear_faults());
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("after the refusal"));
  ASSERT_TRUE(next_message("after the refusal", since, 10s)) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(sent("after the refusal"))) << driver_->read(row_with("after the refusal") + "?.innerText");
  ASSERT_NO_FATAL_FAILURE(agent_says("после"));
  EXPECT_EQ(received("refused plainly"), 1) << "a refused message is not sent again by itself";
  EXPECT_TRUE(driver_->read(not_sent("refused plainly")) == true);
}


TEST_F(QueueRefusals, AMessageTheAgentNeverConfirmsSaysItWaitsForTheAgentWhileTheLinkIsUp) {
  start_paired();
  // One link all along: a switch to the local network would send the message again at once.
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "lan_down"}}).contains("error"));
  // Answered, but never taken: no ack, and the agent cannot say it has the message.
  ASSERT_NO_FATAL_FAILURE(refuse_plainly("msg", "busy"));
  ASSERT_NO_FATAL_FAILURE(send_typed("never confirmed"));
  const std::string status = row_with("never confirmed") + "?.querySelector('.zun-msg-sending[role=status]')?.textContent";
  ASSERT_TRUE(driver_->shows(status + " === 'Агент не отвечает — ждём ответа…'", 30s))
      << driver_->read(row_with("never confirmed") + "?.innerText");
  EXPECT_TRUE(driver_->read("document.querySelector('.zun-rail-item')?.title.includes('Оффлайн') === false") == true);
  screenshots_at_widths("queue-agent-silent");
}

TEST_F(QueueRefusals, AnUploadRefusedInAPlainErrorFailsItsMessageAndHoldsBackNothingBehindIt) {
  start_paired();
  const TempFolder folder;
  const fs::path file = sparse_file(folder, "refused-upload.bin", 20'000'000);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  ASSERT_NO_FATAL_FAILURE(refuse_plainly("upload_start", "bad_upload"));
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("with the refused upload"));
  ASSERT_NO_FATAL_FAILURE(send_typed("behind the upload"));

  ASSERT_TRUE(next_message("behind the upload", since, 15s)) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(not_sent("with the refused upload"))) << driver_->read(row_with("with the refused upload") + "?.innerText");
  EXPECT_TRUE(driver_->read(row_with("with the refused upload") + "?.innerText.includes('агент не принял его')") == true)
      << driver_->read(row_with("with the refused upload") + "?.innerText");
  ASSERT_TRUE(driver_->shows(sent("behind the upload"))) << driver_->read(row_with("behind the upload") + "?.innerText");
  screenshots_at_widths("queue-refused-upload");
  EXPECT_EQ(received("with the refused upload"), 0);
}

}  // namespace
}  // namespace zun::test
