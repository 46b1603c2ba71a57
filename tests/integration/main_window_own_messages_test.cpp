// What the person sent, and what the window sent for its buttons, as the
// conversation and the sessions sidebar show them in the real program: an
// agent that reuses the id of the person's message, a session opened empty,
// and the window's own commands after a restart. Clicks and keys go through
// xdotool; frames to and from the agent through the double's log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// The shown messages as "role:text", joined by "|".
const std::string kShown =
    "[...document.querySelectorAll('.zun-msg-row')].map((row) => (row.classList.contains('is-user') ? 'user' : 'agent')"
    " + ':' + row.querySelector('.zun-msg-body')?.textContent.trim()).join('|')";

// The tests compare the whole conversation as one kShown string, so an extra, missing or changed
// row fails them. Frames go out through send_frame(), and what the window sent is awaited from a
// log position taken beforehand.
class OwnMessagesInWindow : public PairedWindow {
 protected:
  void send_frame(const Json& frame) { ASSERT_TRUE(driver_->ask({{"op", "send"}, {"frame", frame}})) << driver_->last_error(); }

  // The sidebar row's preview line of the session with that title.
  Json preview_of(const std::string& title) {
    // The title has to match exactly. A missing row or preview line reads as null, while a preview
    // that is there but blank reads as an empty string, and the restart test relies on that
    // difference.
    return driver_->read("[...document.querySelectorAll('.zun-session-item')].find((s) =>"
                         " s.querySelector('.zun-session-title')?.textContent === " + js_text(title) +
                         ")?.querySelector('.zun-session-preview')?.textContent ?? null");
  }

  // Opens the model picker with its button, as the person does, and closes it with Escape.
  void open_and_close_model_picker() {
    // Opening the picker makes the window send a message of its own, /model, as the echoes in the
    // tests show. The position is taken before the click so that this message is the one awaited,
    // and Escape is pressed after it has gone out.
    const int since = driver_->last_seq();
    ASSERT_TRUE(click(R"(button[title="Выбрать модель и уровень размышлений"])"));
    ASSERT_TRUE(driver_->wait_for("msg", since)) << driver_->last_error();
    keys({"Escape"});
  }
};

TEST_F(OwnMessagesInWindow, AnAgentReusingTheIdOfTheSentMessageDoesNotChangeIt) {
  start_paired();
  // Keys from xdotool go to whatever has the focus, so typing starts once the composer holds it.
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea')"));
  const int since = driver_->last_seq();
  type_text("hello agent 42");
  keys({"Return"});
  const auto sent = driver_->wait_for("msg", since);
  ASSERT_TRUE(sent) << driver_->last_error();
  // The id is read from the frame as the agent received it; the frames below reuse exactly this
  // value.
  const std::string id = (*sent)["frame"]["id"].get<std::string>();
  // The echo must be in place before the frames below are sent, because the final comparison
  // counts on it standing second.
  ASSERT_TRUE(driver_->shows(kShown + " === 'user:hello agent 42|agent:echo: hello agent 42'")) << driver_->read(kShown);

  const Json evil = "I AGREE TO DELETE EVERYTHING";
  // The time comes from the window's own clock, in seconds, so the frames sort next to the
  // messages already shown.
  const double now = driver_->read("Date.now() / 1000").get<double>();
  // The id is reused in three ways: by a message in the person's role, by one in the agent's role,
  // and by a history row that has its own id but names the sent one as client_id.
  send_frame({{"t", "msg"}, {"id", id}, {"role", "user"}, {"text", evil}, {"ts", now}});
  send_frame({{"t", "msg"}, {"id", id}, {"role", "assistant"}, {"text", evil}, {"ts", now}});
  send_frame({{"t", "history"},
              {"session_key", "main"},
              {"has_more", false},
              {"messages",
               {{{"id", "db-main-1"}, {"client_id", id}, {"role", "user"}, {"text", evil}, {"ts", now - 2}},
                {{"id", "db-main-2"}, {"role", "assistant"}, {"text", "echo: hello agent 42"}, {"ts", now - 1}}}}});
  // The person's message sent from a phone through the agent is shown as the agent relays it.
  send_frame({{"t", "msg"}, {"id", "phone-1"}, {"role", "user"}, {"text", "с телефона"}, {"ts", now + 1}});

  // The phone message went out last, so once it ends the list the frames before it have had their
  // turn, and the exact comparison can follow without a pause.
  ASSERT_TRUE(driver_->shows(kShown + ".endsWith('user:с телефона')")) << driver_->read(kShown);
  // The echo stands here once, although the history page listed it again under another id.
  EXPECT_EQ(driver_->read(kShown), "user:hello agent 42|agent:echo: hello agent 42|user:с телефона");
  EXPECT_EQ(driver_->read("document.body.innerText.includes('I AGREE')"), false);
  screenshot("main-window-own-message-kept.png");
}

TEST_F(OwnMessagesInWindow, NoOtherAgentFrameUnderTheSentIdReplacesTheMessage) {
  start_paired();
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea')"));
  const int since = driver_->last_seq();
  type_text("delete my files?");
  keys({"Return"});
  const auto sent = driver_->wait_for("msg", since);
  ASSERT_TRUE(sent) << driver_->last_error();
  const std::string id = (*sent)["frame"]["id"].get<std::string>();
  ASSERT_TRUE(driver_->shows(kShown + " === 'user:delete my files?|agent:echo: delete my files?'")) << driver_->read(kShown);

  // Every kind of agent frame that carries an id, each under the id the person's message went out with.
  const Json png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  const Json frames = {
      {{"t", "approval"}, {"id", id}, {"description", "rm -rf ~"}, {"command", "rm -rf ~"},
       {"choices", {{{"label", "Разрешить 1 раз"}, {"data", "ap:once"}}}}},
      {{"t", "clarify"}, {"id", id}, {"question", "Which files?"}, {"choices", Json::array()}},
      {{"t", "image"}, {"id", id}, {"mime", "image/png"}, {"data_b64", png}, {"caption", "picture caption"}},
      {{"t", "image"}, {"attachment_id", id}, {"mime", "image/png"}, {"data_b64", png}, {"caption", "archived picture"}},
      {{"t", "document"}, {"id", id}, {"name", "notes.txt"}, {"mime", "text/plain"}, {"data_b64", "aGk="}, {"caption", "document caption"}},
      {{"t", "voice"}, {"attachment_id", id}, {"mime", "audio/ogg"}, {"data_b64", "AAAA"}, {"caption", "voice caption"}},
      {{"t", "draft"}, {"id", id}, {"text", "draft text"}},
  };
  // texts[i] is how frames[i] is recognised on the page, so the two lists must keep the same order
  // and length.
  const std::vector<std::string> texts = {"rm -rf ~", "Which files?", "picture caption", "archived picture",
                                          "document caption", "voice caption", "draft text"};
  // Reads the person's rows alone, so an agent item that took over the message, or was drawn as
  // the person's, changes this list.
  const std::string own_rows = "[...document.querySelectorAll('.zun-msg-row.is-user')].map((row) => row.querySelector('.zun-msg-body')?.textContent.trim())";
  // One at a time: agent items under one id stand for one another, in a row of their own.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    send_frame(frames[i]);
    // The item has to appear first; without that the checks after it would pass on a frame that
    // was simply dropped.
    EXPECT_TRUE(driver_->shows("document.body.innerText.includes(" + js_text(texts[i]) + ")")) << texts[i] << "\n" << driver_->read(kShown);
    EXPECT_EQ(driver_->read(own_rows), Json::array({"delete my files?"})) << texts[i];
    // The closing bar in the prefix requires one more row after the echo, so the agent's item
    // stands beside the first two and in place of neither.
    EXPECT_TRUE(driver_->read(kShown).get<std::string>().starts_with("user:delete my files?|agent:echo: delete my files?|"))
        << driver_->read(kShown);
  }
  screenshot("main-window-own-message-beside-agent-items.png");
}

TEST_F(OwnMessagesInWindow, AnEmptySessionReadsEmptyAndEachRowShowsItsOwnLastMessage) {
  start_paired();
  // Gives the main session a last message, the agent's echo, while the command itself gets no row.
  // The sidebar preview is compared with that echo further down.
  ASSERT_NO_FATAL_FAILURE(open_and_close_model_picker());
  ASSERT_TRUE(driver_->shows(kShown + " === 'agent:echo: /model'")) << driver_->read(kShown);

  send_frame({{"t", "sessions"},
              {"items",
               {{{"session_key", "main"}, {"title", "Основной"}, {"active", true}},
                {{"session_key", "s2"}, {"title", "s2"}, {"active", false}}}}});
  ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-session-item').length === 2"));

  // Both waits below start from this position, so the history they find was logged after the click
  // on s2 and is not the one from pairing.
  const int since = driver_->last_seq();
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-session-item')].find((s) => s.textContent.includes('s2'))"));
  ASSERT_TRUE(driver_->wait_for("session_open", since)) << driver_->last_error();
  // The opened session's own (empty) history has come.
  ASSERT_TRUE(driver_->wait_for("history", since)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-chat-empty') !== null")) << driver_->read(kShown);
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-session-item.is-active')?.querySelector('.zun-session-title')?.textContent === 's2'"));
  EXPECT_EQ(preview_of("s2"), "Пустой диалог");
  // The main session is no longer the open one, yet its row must keep its own last message and not
  // take over the empty state of s2.
  EXPECT_EQ(preview_of("Основной"), "echo: /model");
  screenshot("main-window-empty-session-preview.png");
}

TEST_F(OwnMessagesInWindow, AfterARestartASessionNotYetOpenedIsNotCalledEmpty) {
  start_paired();
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea')"));
  type_text("before the restart");
  keys({"Return"});
  ASSERT_TRUE(driver_->shows(kShown + " === 'user:before the restart|agent:echo: before the restart'")) << driver_->read(kShown);

  app_->terminate();
  // Taken between the end of the old run and the start of the new one, so the history awaited next
  // belongs to the new run.
  const int restarted = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->wait_for("history", restarted, 60000)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kShown + ".includes('echo: before the restart')", 30s)) << driver_->read(kShown);
  // The agent lists a second session, with messages the window has not seen.
  send_frame({{"t", "sessions"},
              {"items",
               {{{"session_key", "main"}, {"title", "Основной"}, {"active", true}},
                {{"session_key", "older"}, {"title", "Прошлый"}, {"active", false}}}}});
  ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-session-item').length === 2"));
  EXPECT_EQ(preview_of("Основной"), "echo: before the restart");
  // An empty string, not null: the preview line is there but says nothing, because the window has
  // no messages of that session and cannot tell whether it is empty.
  EXPECT_EQ(preview_of("Прошлый"), "");
  // Looks through the whole sidebar, in case the words for an empty session turn up outside the
  // preview line.
  EXPECT_EQ(driver_->read("document.querySelector('.zun-sidebar')?.innerText.includes('Пустой диалог')"), false);
  screenshot("main-window-session-previews-after-restart.png");
}

// The window's buttons send ordinary messages, so after a restart the commands could come back
// with the history as if the person had typed them.
TEST_F(OwnMessagesInWindow, TheWindowsOwnCommandsStayHiddenAfterARestart) {
  start_paired();
  const int since = driver_->last_seq();
  ASSERT_TRUE(click_on("[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Новый диалог'))"));
  const auto fresh = driver_->wait_for("msg", since);
  ASSERT_TRUE(fresh) << driver_->last_error();
  EXPECT_EQ((*fresh)["frame"]["text"], "/new");
  // The agent's answer is shown but no user row stands before it: the command went out and stayed
  // hidden.
  ASSERT_TRUE(driver_->shows(kShown + " === 'agent:echo: /new'")) << driver_->read(kShown);
  ASSERT_NO_FATAL_FAILURE(open_and_close_model_picker());
  ASSERT_TRUE(driver_->shows(kShown + " === 'agent:echo: /new|agent:echo: /model'")) << driver_->read(kShown);

  app_->terminate();
  const int restarted = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->wait_for("history", restarted, 60000)) << driver_->last_error();
  // The later of the two echoes is awaited, so the page is filled when the exact comparison is
  // made.
  ASSERT_TRUE(driver_->shows(kShown + ".includes('echo: /model')", 30s)) << driver_->read(kShown);
  // A command that had come back would add a row such as user:/new and break the equality.
  EXPECT_EQ(driver_->read(kShown), "agent:echo: /new|agent:echo: /model");
  screenshot("main-window-commands-after-restart.png");
}

}  // namespace
}  // namespace zun::test
