// What marks the person's message in the real program is the program's own
// knowledge: an acknowledgement for a message that never left changes
// nothing, also after a restart, and a history row that repeats the person's
// message id is shown under an id of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/delivery_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Each test reads a row's message id from the page, then has the double send a made-up frame
// carrying that id through /send. The id must be the real one, or the frame would match no row and
// prove nothing. Checks that a mark or id did not change run only after something sent later, or
// the frame's own text, shows in the window; before that they would pass untested.
class DeliveryMarks : public DeliveryWindow {};

TEST_F(DeliveryMarks, AnAckForAMessageThatNeverLeftLeavesItNotSentAlsoAfterARestart) {
  start_paired();
  const TempFolder folder;
  const fs::path file = sparse_file(folder, "refused.bin", 20'000'000);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  // Set before the send, because sending the message is what starts the upload.
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "bad_upload"}}).contains("error"));
  ASSERT_NO_FATAL_FAILURE(send_typed("with the refused file"));
  ASSERT_TRUE(driver_->shows(not_sent("with the refused file"), 60s)) << driver_->read(kLastUserRow + "?.innerText");
  const Json id = driver_->read(row_with("with the refused file") + "?.dataset.messageId");
  // A missing row yields no string here, and an ack without a real id would test nothing.
  ASSERT_TRUE(id.is_string());

  ASSERT_FALSE(driver_->control_call("POST", "/send", {{"frame", {{"t", "ack"}, {"id", id}}}}).contains("error"));
  // This follows the ack, so once it has come through, a single read of the mark is enough.
  ASSERT_NO_FATAL_FAILURE(agent_says("после подтверждения"));
  EXPECT_TRUE(driver_->read(not_sent("with the refused file")) == true) << driver_->read(row_with("with the refused file") + "?.innerText");
  EXPECT_EQ(received("with the refused file"), 0);

  // Leaves the web engine time to write the page's storage before the kill.
  std::this_thread::sleep_for(1s);
  ASSERT_NO_FATAL_FAILURE(kill_and_start_again());
  ASSERT_TRUE(driver_->shows(kOnline, 40s)) << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(not_sent("with the refused file"), 30s)) << driver_->read("document.body.innerText");
}


TEST_F(DeliveryMarks, AHistoryRowThatRepeatsThePersonsMessageIdIsShownUnderAnIdOfItsOwn) {
  start_paired();
  ASSERT_NO_FATAL_FAILURE(send_typed("mine"));
  ASSERT_TRUE(driver_->shows(sent("mine"))) << driver_->read("document.body.innerText");
  const Json id = driver_->read(row_with("mine") + "?.dataset.messageId");
  ASSERT_TRUE(id.is_string());

  // Date.now() counts milliseconds and the rows carry seconds: 1700000000000 becomes 1700000000.
  const double ts = driver_->read("Date.now() / 1000").get<double>();
  // The first row is the person's message come back; the second is the agent's, a second later,
  // under the same id.
  const Json rows = Json::array({{{"id", id}, {"client_id", id}, {"role", "user"}, {"text", "mine"}, {"ts", ts}},
                                 {{"id", id}, {"role", "assistant"}, {"text", "an agent row under my id"}, {"ts", ts + 1}}});
  ASSERT_FALSE(driver_->control_call("POST", "/send", {{"frame", {{"t", "history"}, {"session_key", "main"}, {"messages", rows}, {"has_more", false}}}})
                   .contains("error"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-chat-stream')?.innerText.includes('an agent row under my id') === true"))
      << driver_->read("document.body.innerText");
  // Two rows sharing the id would give 2.
  EXPECT_EQ(driver_->read("document.querySelectorAll('[data-message-id=' + JSON.stringify(" + js_text(id.get<std::string>()) + ") + ']').length"), 1);
  // A Set drops repeats: ids a, a, b have length 3 but size 2.
  EXPECT_EQ(driver_->read("(() => { const ids = [...document.querySelectorAll('[data-message-id]')].map((e) => e.dataset.messageId);"
                          " return ids.length === new Set(ids).size; })()"),
            true);
  // The person's row must be the one that keeps the id.
  EXPECT_TRUE(driver_->read(row_with("mine") + "?.dataset.messageId") == id);
}

}  // namespace
}  // namespace zun::test
