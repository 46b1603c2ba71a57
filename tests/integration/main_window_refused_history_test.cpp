// The real program paired with an agent whose history pages and archive
// downloads come back as plain errors, as a relay on the way may answer
// them: what the conversation shows stays, the window says why, and once
// the errors stop the page and the picture come, asked for again by the
// program and by the person. What the agent was asked for is read from the
// double's frame log, what the window shows from its page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kLength = "(document.querySelector('.zun-window')?.dataset.conversationLength ?? '')";
const std::string kNotice = "[...document.querySelectorAll('.zun-offline-notice')].find((n) => n.textContent.startsWith("
                            "'Не удалось загрузить историю диалога: агент занят'))";
const std::string kGreeting = "document.querySelector('.zun-chat-empty')";
const std::string kPictureRow = "document.querySelector('[data-message-id=\"pic-1\"]')";

class RefusedHistory : public PairedWindow {
 protected:
  void refuse(const std::string& type, int count) {
    const Json armed = driver_->control_call("POST", "/fault", {{"kind", "plain_error"}, {"t", type}, {"code", "busy"}, {"count", count}});
    ASSERT_FALSE(armed.contains("error")) << armed.dump();
  }

  // The requests of `type` the agent received since `since`.
  size_t requests(const std::string& type, int since) {
    return driver_->ask({{"op", "log"}, {"t", type}, {"dir", "in"}, {"since", since}}).value_or(Json::array()).size();
  }
};

TEST_F(RefusedHistory, ThePageAndThePictureComeOnceTheErrorsStopAndWhatWasShownStays) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  // A conversation of three texts and a picture, kept in the agent's history and archive.
  for (int n = 1; n <= 3; ++n) {
    const Json sent = driver_->control_call(
        "POST", "/send", {{"frame", {{"t", "msg"}, {"id", "kept-" + std::to_string(n)}, {"role", "assistant"}, {"text", "Ответ " + std::to_string(n)}}}, {"keep", true}});
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
  }
  const std::string picture = "\x89PNG\r\n\x1a\nnot really a picture";
  const Json image = driver_->control_call("POST", "/send", {{"frame", {{"t", "image"}, {"id", "pic-1"}, {"name", "pic-1.png"}, {"mime", "image/png"},
                                                                        {"size", picture.size()}, {"data_b64", base64_encode(as_bytes(picture))}}}});
  ASSERT_FALSE(image.contains("error")) << image.dump();
  ASSERT_TRUE(driver_->shows(kLength + " === '4'", 30s)) << driver_->read(kLength);

  // The link drops and every history page comes back as a plain error: the rows stay, and the window says why.
  ASSERT_NO_FATAL_FAILURE(refuse("history", -1));
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 1011}, {"reason", "gone"}}).contains("error"));
  ASSERT_TRUE(driver_->shows(kNotice + " !== undefined", 40s)) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(kLength), "4");

  // Started again while the errors go on: no greeting as if the conversation were new, and the page is asked for again.
  app_->terminate();
  ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  ASSERT_NO_FATAL_FAILURE(refuse("file_get", -1));
  const int restarted = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kAgentOnline, 40s)) << driver_->read("document.body.innerText");
  ASSERT_TRUE(driver_->shows(kNotice + " !== undefined", 40s)) << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(kGreeting + " === null")) << driver_->read("document.body.innerText");
  ASSERT_TRUE(eventually([&] { return requests("history", restarted) >= 2; }, 20s)) << "the refused page was not asked for again";
  screenshots_at_widths("main-window-history-refused");

  // The errors stop: the page comes by itself, with the picture's row.
  const int cleared = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(refuse("history", 0));
  ASSERT_TRUE(driver_->wait_for("history", cleared, 40000)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kLength + " === '4' && " + kNotice + " === undefined", 20s))
      << driver_->read(kLength) << " " << driver_->read("document.body.innerText");

  // The picture's download is refused: its row says why and offers to try again.
  const std::string chip = kPictureRow + "?.querySelector('.is-unavailable')";
  ASSERT_TRUE(driver_->shows(chip + "?.textContent.includes('агент занят') === true", 30s))
      << driver_->read(kPictureRow + "?.outerHTML ?? 'no row'");
  ASSERT_TRUE(driver_->shows(chip + "?.querySelector('button')?.textContent === 'Повторить'"));
  screenshots_at_widths("main-window-picture-refused");

  // The errors stop and the person asks again: the file comes (these bytes are no picture to draw, so it is offered to save).
  const int asked = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(refuse("file_get", 0));
  // The page also asks again by itself on its back-off, and on a busy machine
  // that ask may come first and bring the file: then the button is gone with
  // the chip, and there is nothing left to press.
  if (!click_on(chip + "?.querySelector('button')")) {
    ASSERT_TRUE(driver_->shows(chip + " === null")) << "the button went but the row still says the file is unavailable";
  }
  ASSERT_TRUE(driver_->wait_for("file_get", asked, 20000)) << driver_->last_error();
  EXPECT_TRUE(driver_->shows(kPictureRow + "?.querySelector('.is-unavailable') === null && " + kPictureRow +
                             "?.querySelector('.zun-att-file-action')?.textContent === 'сохранить'", 30s))
      << driver_->read(kPictureRow + "?.outerHTML ?? 'no row'");
}

}  // namespace
}  // namespace zun::test
